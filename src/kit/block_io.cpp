// Block files: load with checks, describe violations, write atomically.
#include "kit/block_io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace intro::kit {
namespace {

std::string hex(std::uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

}  // namespace

std::string describe_violation(const Violation& v) {
  std::string s = v.field;
  if (v.scroller != 0) s += " (" + std::to_string(v.scroller) + ")";
  s += " at offset " + hex(v.offset, 4) + ": value " + std::to_string(v.value);
  if (v.text_at >= 0) s += " reached by the code at text byte " + std::to_string(v.text_at);
  s += ", expected ";
  s += v.limit;
  return s;
}

std::vector<std::string> block_violations(std::span<std::uint8_t, kBlockBytes> block) {
  std::array<Violation, 64> found{};
  const std::size_t total = check_block(IntroData(block), found.data(), found.size());
  std::vector<std::string> out;
  for (std::size_t i = 0; i < total && i < found.size(); ++i) out.push_back(describe_violation(found[i]));
  if (total > found.size()) out.push_back(std::to_string(total - found.size()) + " more violations not listed");
  return out;
}

LoadedBlock load_block_file(const std::filesystem::path& path, bool check) {
  LoadedBlock result;
  const std::string name = path.string();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.errors.push_back(name + ": cannot be read: " + std::strerror(errno));
    return result;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size != kBlockBytes) {
    result.errors.push_back(name + ": size " + (ec ? std::string("unknown") : std::to_string(size)) +
                            " bytes, expected an intro block of exactly " + std::to_string(kBlockBytes) + " bytes");
    return result;
  }
  auto block = make_block();
  in.read(reinterpret_cast<char*>(block->data()), static_cast<std::streamsize>(block->size()));
  if (in.gcount() != static_cast<std::streamsize>(block->size())) {
    result.errors.push_back(name + ": read only " + std::to_string(in.gcount()) + " bytes");
    return result;
  }
  if (check) {
    for (const std::string& v : block_violations(*block)) result.errors.push_back(name + ": " + v);
    if (!result.errors.empty()) return result;
  }
  result.block = std::move(block);
  return result;
}

}  // namespace intro::kit
