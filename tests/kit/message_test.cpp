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
  for (const Case& c : {Case{"Costs $5", "Costs ", true}, Case{"Fine", "Fine                                 ", false}}) {
    SCOPED_TRACE(c.text);
    ScratchDir dir;
    write_text(dir / "intro.toml", std::string("[message]\ntext = \"") + c.text + "\"\n");
    const CommandResult r = run_introkit("build '" + (dir / "intro.toml").string() + "' -o '" +
                                         (dir / "b.block").string() + "'");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("warning") != std::string::npos, c.warned) << r.output;
    std::vector<std::uint8_t> bytes = read_bytes(dir / "b.block");
    ASSERT_EQ(bytes.size(), kBlockBytes);
    EXPECT_EQ(kit::plain_exit_message(IntroData(std::span<std::uint8_t, kBlockBytes>(bytes.data(), kBlockBytes))),
              c.printed);
  }
}

}  // namespace
}  // namespace intro::testing
