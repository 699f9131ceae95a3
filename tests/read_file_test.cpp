// Bounded reads: a file up to its bound is read whole, one byte more is
// refused, and a file is measured by what it holds, not by the size it declares.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/read_file.hpp"
#include "command.hpp"

namespace intro::base {
namespace {

using testing::ScratchDir;

TEST(ReadFileTest, AFileIsReadUpToItsBoundAndOneByteMoreIsRefusedWithItsSize) {
  struct Case {
    std::size_t size;
    std::string error;
    std::uint64_t too_large;
  };
  const Case cases[] = {
      {0, "", 0},
      {1, "", 0},
      {100, "", 0},
      {101, "101 bytes; expected a text of at most 100 bytes", 101},
      {5000, "5000 bytes; expected a text of at most 100 bytes", 5000},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const std::filesystem::path path = dir / ("f" + std::to_string(c.size));
    const std::vector<std::uint8_t> bytes(c.size, 0x5A);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const ReadResult r = read_file_bounded(path, 100, "a text");
    EXPECT_EQ(r.error, c.error) << c.size << " bytes";
    EXPECT_EQ(r.too_large, c.too_large) << c.size << " bytes";
    EXPECT_EQ(r.bytes, c.error.empty() ? bytes : std::vector<std::uint8_t>{}) << c.size << " bytes";
  }
}

// A file of the kernel's own, as a file that grows while it is read: it
// says it holds nothing, and holds a kilobyte or more.
TEST(ReadFileTest, AFileThatHoldsMoreThanItsSizeSaysIsRefusedForWhatItHolds) {
  const std::filesystem::path status = "/proc/self/status";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(status, ec) || std::filesystem::file_size(status, ec) != 0) {
    GTEST_SKIP() << "no /proc whose files declare a size of 0 (mount proc)";
  }
  const ReadResult small = read_file_bounded(status, 16, "a text");
  EXPECT_EQ(small.error, "more than 16 bytes; expected a text of at most 16 bytes");
  EXPECT_EQ(small.too_large, 17u) << "the bytes read";
  EXPECT_TRUE(small.bytes.empty());
  const ReadResult whole = read_file_bounded(status, 1 << 20, "a text");
  ASSERT_TRUE(whole.ok()) << whole.error;
  EXPECT_GT(whole.bytes.size(), 16u);
  EXPECT_EQ(std::string(whole.bytes.begin(), whole.bytes.begin() + 5), "Name:");
}

}  // namespace
}  // namespace intro::base
