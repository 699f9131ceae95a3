// Block files: load with checks, describe violations, write atomically.
#include "kit/block_io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "base/read_file.hpp"
#include "kit/defaults.hpp"

namespace intro::kit {


// Takes the length of what plain_exit_message yields as its evidence: shorter than
// kExitMessageBytes means a "$" inside the message stops the printing, so the odd terminator has
// no effect. Otherwise that length goes into the warning.
std::string terminator_warning(ConstBlockSpan block) {
  const ConstIntroData d(block);
  const std::uint8_t t = d.message_terminator();
  if (t == '$') return "";
  std::string s = "warning: message_terminator at offset " + hex_text(layout::message_terminator.offset, 4) + ": value " +
                  std::to_string(t) + " (" + hex_text(t, 2) + "), expected \"$\" (0x24); ";
  const std::size_t printed = plain_exit_message(d).size();
  if (printed < kExitMessageBytes) return s + "the closing message's own \"$\" ends it first";
  return s + "the player prints " + std::to_string(printed) + " bytes, up to the next \"$\" in the block or its end";
}

LoadedBlock load_block_file(const std::filesystem::path& path, bool check) {
  LoadedBlock result;
  result.name = path.stem().string();
  const std::string name = path.string();
  result.not_a_block = true;
  if (name.empty()) {
    result.errors.push_back("an empty file name; expected an intro block file");
    return result;
  }
  const std::string expected = "an intro block of exactly " + std::to_string(kBlockBytes) + " bytes";
  base::ReadResult read = base::read_file_bounded(path, kBlockBytes, "an intro block");
  // An oversized file is left for the size check below, so it gets the same "expected" wording as
  // a short one.
  if (!read.ok() && read.too_large == 0) {
    result.errors.push_back(name + ": " + read.error);
    return result;
  }
  if (read.too_large != 0 || read.bytes.size() != kBlockBytes) {
    // The bytes of an oversized file are not the measure of it; too_large carries its size. A file
    // one byte short is measured by what was read.
    const std::uint64_t size = read.too_large != 0 ? read.too_large : read.bytes.size();
    result.errors.push_back(name + ": size " + std::to_string(size) + " bytes, expected " + expected);
    return result;
  }
  result.not_a_block = false;
  auto block = make_block();
  std::copy(read.bytes.begin(), read.bytes.end(), block->begin());
  // All violations are gathered before refusing, so one run lists them together. The early return
  // leaves block null, which is how callers see the refusal.
  if (check) {
    for (const std::string& v : block_violations(*block)) result.errors.push_back(name + ": " + v);
    if (!result.errors.empty()) return result;
  }
  result.block = std::move(block);
  return result;
}

}  // namespace intro::kit
