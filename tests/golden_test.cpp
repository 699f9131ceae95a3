// The whole trace of the built-in intro, as a digest: any change in what it shows is seen.
#include <gtest/gtest.h>

#include <sstream>

#include "data/builtin_block.hpp"
#include "golden.hpp"
#include "platform/sim/headless.hpp"
#include "platform/sim/trace.hpp"

namespace intro {
namespace {

using testing::expect_golden;

// One line per keystroke refresh: a whole run, and one whose key comes
// during the fade-in.
TEST(GoldenTest, TheBuiltInIntroShowsTheReferenceTraces) {
  std::ostringstream out;
  for (const std::uint32_t key_at : {400u, 10u}) {
    platform::sim::TraceDigest digest;
    const auto result = platform::sim::run_headless(data::builtin(), key_at, {&digest});
    EXPECT_EQ(result.exit_code, 0);
    out << "key " << std::dec << key_at << ": records " << digest.records() << ", fnv1a64 " << std::hex
        << digest.value() << "\n";
  }
  expect_golden("builtin.txt", out.str());
}

}  // namespace
}  // namespace intro
