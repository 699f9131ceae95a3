// INTRO.EXE with a module appended: the MZ header's size in 512-byte pages
// for every size the program comes to, a whole number of pages included.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/music_support.hpp"
#include "data/builtin_block.hpp"
#include "kit/export_exe.hpp"
#include "platform/dos/exe_layout.hpp"

namespace intro::kit {
namespace {

namespace exe = platform::dos::exe;

// DOS loads (pages - 1) x 512 + last_page_bytes bytes, where a last page of
// 0 bytes is a whole one.
TEST(ExePagesTest, TheHeaderCountsThePagesOfTheProgramWithItsModuleWhateverItsSize) {
  const std::span<const std::uint8_t> tmpl = dos_exe_template();
  if (tmpl.empty()) GTEST_SKIP() << "built without the DOS build";
  ASSERT_EQ(tmpl.size() % 16, 0u) << "the module goes on at a paragraph";
  const std::vector<std::uint8_t> tune = testing::small_module();
  for (const std::uint32_t last : {0u, 16u, 256u, 496u}) {
    // The module, padded with zeros past its end, to bring the program to `last` bytes past a page.
    std::size_t padded = (tune.size() + 15) / 16 * 16;
    while ((tmpl.size() + padded) % 512 != last) padded += 16;
    audio::Music music;
    music.name = "tune.mod";
    music.module = tune;
    music.module.resize(padded, 0);
    const MadeExe made = make_exe(tmpl, data::builtin(), &music);
    ASSERT_TRUE(made.error.empty()) << made.error;
    const std::size_t size = made.bytes.size();
    ASSERT_EQ(size % 512, last);
    EXPECT_EQ(exe::read(made.bytes, exe::file_bytes), size);
    EXPECT_EQ(exe::read(made.bytes, exe::last_page_bytes), last) << size << " bytes";
    const std::uint32_t pages = exe::read(made.bytes, exe::pages);
    EXPECT_EQ(std::size_t{pages - 1} * 512 + (last == 0 ? 512 : last), size) << pages << " pages";
  }
}

}  // namespace
}  // namespace intro::kit
