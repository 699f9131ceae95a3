// Writes the seeds that come from the built-in block: the block target's
// inputs (block_input.hpp) and font 1 as a raw font. Run by
// tools/make_fuzz_seeds.sh, which makes the other seeds from data/.
// Usage: make_fuzz_seeds CORPUS_DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "block_input.hpp"
#include "data/builtin_block.hpp"
#include "kit/block_io.hpp"

namespace {

using namespace intro;

bool write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS_DIR\n");
    return 2;
  }
  const std::filesystem::path corpus = argv[1];
  const auto builtin = data::builtin();
  bool ok = true;

  // The built-in block whole, and its settings alone (the texts stay).
  ok = write(corpus / "block/builtin", fuzz::input_of(builtin, 0x96, fuzz::kTexts.bytes)) && ok;
  ok = write(corpus / "block/settings-only", fuzz::input_of(builtin, 0x96, 0)) && ok;
  // Scroller 2 read from its first byte, through most of the codes.
  auto block = kit::make_block();
  std::copy(builtin.begin(), builtin.end(), block->begin());
  IntroData d(*block);
  d.text_index(2) = 0;
  constexpr std::string_view kText = "HI\xF7" "3THERE\xF2\xF3\xF4\xF5\xF6U\xF6" "D\xE7";
  std::copy(kText.begin(), kText.end(), d.text(2).begin());
  ok = write(corpus / "block/text-index-0", fuzz::input_of(*block, 0x20, kTextBytes + kText.size())) && ok;

  // The fonts target reads a first byte 0 as "by content": font 1, raw.
  std::vector<std::uint8_t> font{0};
  const ConstIntroData built(builtin);
  font.insert(font.end(), built.fonts().begin(), built.fonts().begin() + kFontBytes);
  ok = write(corpus / "fonts/raw", font) && ok;
  return ok ? 0 : 1;
}
