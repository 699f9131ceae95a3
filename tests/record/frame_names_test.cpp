// Names of PNG frames from a user's pattern.
#include <gtest/gtest.h>

#include "record/writers.hpp"

namespace intro::record {
namespace {

// Each case goes through parse() and then name(). The width in a pattern is a minimum, so %03d
// turns 1234 into 1234 and cuts nothing, and %% yields one percent sign. An empty name marks a
// pattern that parse() has to refuse.
TEST(FrameNamesTest, FillsTheOneNumberWithTheRefreshAsPrintfWould) {
  struct Case {
    const char* pattern;
    std::uint32_t refresh;
    const char* name;
  };
  for (const Case c : {Case{"f%d.png", 7, "f7.png"}, Case{"f%04d.png", 7, "f0007.png"}, Case{"f%4d.png", 7, "f   7.png"},
                       Case{"out/%03d.png", 1234, "out/1234.png"}, Case{"100%%-%d.png", 3, "100%-3.png"},
                       Case{"a%d/f%d.png", 2, ""}}) {
    std::string why;
    const std::optional<FrameNames> names = FrameNames::parse(c.pattern, why);
    if (c.name[0] == '\0') {
      EXPECT_FALSE(names) << c.pattern;  // a %d in the directory is not a frame number
      continue;
    }
    ASSERT_TRUE(names) << c.pattern << ": " << why;
    EXPECT_EQ(names->name(c.refresh), c.name);
  }
}

TEST(FrameNamesTest, RefusesPatternsWithoutExactlyOneNumberOrWithOtherConversions) {
  // One pattern for each rule: no number, two numbers, another conversion, a % without its d, a
  // flag before the width, and a width of two digits. The reason given in why must quote the
  // pattern, so that a user sees which argument was refused.
  for (const char* pattern : {"frame.png", "%d%d.png", "%s.png", "%x.png", "f%.png", "f%-3d.png", "%10d.png"}) {
    std::string why;
    EXPECT_FALSE(FrameNames::parse(pattern, why)) << pattern;
    EXPECT_NE(why.find(pattern), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace intro::record
