// MusicRender on its own: the order it starts from, and one it refuses.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include "audio/music_render.hpp"
#include "audio/music_support.hpp"

namespace intro::audio {
namespace {

// small_module() has three orders (0 to 2).
TEST(MusicRenderTest, StartsAtAnyOrderOfTheModuleAndRefusesOnePastTheLast) {
  struct Case {
    std::uint32_t start_order;
    const char* refusal;  // null: it plays
  };
  const Case cases[] = {
      {1, nullptr},
      {2, nullptr},
      {3, "start_order = 3 is past the module's last order; it has 3 (0 to 2)"},
      {4, "start_order = 4 is past the module's last order; it has 3 (0 to 2)"},
      {4'294'967'295, "start_order = 4294967295 is past the module's last order; it has 3 (0 to 2)"},
  };
  Music music;
  music.module = intro::testing::small_module();
  for (const Case& c : cases) {
    music.start_order = c.start_order;
    if (c.refusal != nullptr) {
      try {
        MusicRender render(music);
        ADD_FAILURE() << "start_order " << c.start_order << " was taken";
      } catch (const ModuleError& e) {
        EXPECT_EQ(std::string(e.what()), c.refusal);
      }
      continue;
    }
    // The first refresh's 684 frames, as libopenmpt plays them from that order.
    std::ostringstream quiet;
    openmpt::module own(music.module, quiet, {{"dither", "0"}});
    own.set_repeat_count(-1);
    own.set_position_order_row(static_cast<std::int32_t>(c.start_order), 0);
    std::vector<std::int16_t> expected(684 * 2);
    own.read_interleaved_stereo(48'000, 684, expected.data());
    MusicRender render(music);
    const auto got = render.render(MusicEnvelope(100));
    EXPECT_EQ(std::vector<std::int16_t>(got.begin(), got.end()), expected) << "start_order " << c.start_order;
  }
}

}  // namespace
}  // namespace intro::audio
