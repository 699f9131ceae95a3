// The closing message as introkit builds it: padded, scrambled, and what DOS prints.
#include <gtest/gtest.h>

#include "kit/defaults.hpp"
#include "kit_support.hpp"

namespace intro::testing {
namespace {

TEST(ClosingMessageTest, ADollarSignInTheMessageIsBuiltButWarnedAbout) {
  struct Case {
    const char* text;
    const char* printed;
    bool warned;
  };
  // DOS prints a string up to its first "$", so "Costs $5" loses everything from the sign on. The
  // shorter text comes back with its padding, because the spaces stand before the terminator and
  // are printed too.
  for (const Case& c : {Case{"Costs $5", "Costs ", true}, Case{"Fine", "Fine                                 ", false}}) {
    SCOPED_TRACE(c.text);
    ScratchDir dir;
    write_text(dir / "intro.toml", std::string("[message]\ntext = \"") + c.text + "\"\n");
    const CommandResult r = run_introkit("build '" + (dir / "intro.toml").string() + "' -o '" +
                                         (dir / "b.block").string() + "'");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("warning") != std::string::npos, c.warned) << r.output;
    std::vector<std::uint8_t> bytes = read_bytes(dir / "b.block");
    // The span below is given kBlockBytes whatever the vector holds, so a shorter file has to stop
    // the test here.
    ASSERT_EQ(bytes.size(), kBlockBytes);
    EXPECT_EQ(kit::plain_exit_message(ConstIntroData(ConstBlockSpan(bytes.data(), kBlockBytes))),
              c.printed);
  }
}

TEST(ClosingMessageTest, CheckWarnsAboutATerminatorOtherThanTheDollarSign) {
  struct Case {
    const char* manifest;
    const char* warning;  // "" for none
  };
  // 36 is the code of "$", so the first case is the normal block and gives no warning. With
  // terminator 0, the warning depends on the text: a "$" of its own still ends it, otherwise the
  // player prints on past the message.
  const Case cases[] = {
      {"[message]\nterminator = 36\n", ""},
      {"[message]\ntext = \"Costs $5\"\nterminator = 0\n",
       "warning: message_terminator at offset 0x002D: value 0 (0x00), expected \"$\" (0x24); the closing message's own "
       "\"$\" ends it first"},
      {"[message]\nterminator = 0\n", "warning: message_terminator at offset 0x002D: value 0 (0x00), expected \"$\" "
                                      "(0x24); the player prints "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    ScratchDir dir;
    write_text(dir / "intro.toml", c.manifest);
    const std::string block = (dir / "b.block").string();
    // Only the exit code of the build matters here; what it prints about the same manifest is left
    // to the other test.
    ASSERT_EQ(run_introkit("build '" + (dir / "intro.toml").string() + "' -o '" + block + "'").exit_code, 0);
    const CommandResult r = run_introkit("check '" + block + "'");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Without a warning the whole output is compared, so any extra line fails the case. With one,
    // only its beginning is looked for, since the last warning goes on after "the player prints".
    if (*c.warning == 0) {
      EXPECT_EQ(r.output, block + ": a block that keeps every limit\n") << r.output;
    } else {
      EXPECT_NE(r.output.find("introkit: " + block + ": " + c.warning), std::string::npos) << r.output;
    }
  }
}

}  // namespace
}  // namespace intro::testing
