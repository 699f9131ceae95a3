// A block through check_block and, when accepted, a few hundred refreshes on
// the simulated PC: every limit must hold at every refresh.
//
// The input overlays the parts of the built-in block that the limits are
// about (settings, tables, run-time fields, texts; see block_input.hpp); the
// fonts and the picture stay as built.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "block_input.hpp"
#include "data/builtin_block.hpp"
#include "core/block_limits.hpp"
#include "core/intro.hpp"
#include "frame/back_buffer.hpp"
#include "kit/block_io.hpp"
#include "platform/sim/sim_pc.hpp"

namespace {

using namespace intro;

[[noreturn]] void finding(std::uint32_t refresh, const char* what, long value) {
  std::fprintf(stderr, "limit broken at refresh %u: %s = %ld\n", refresh, what, value);
  std::abort();
}

// Checks the running block at each refresh, both through check_block and
// field by field, so that a fault in check_block cannot hide itself.
class LimitWatch final : public platform::sim::SnapshotSink {
 public:
  explicit LimitWatch(IntroData d) : d_(d) {}
  void on_snapshot(const platform::sim::Snapshot& s) override {
    std::array<Violation, 4> found{};
    if (const std::size_t n = check_block(d_, found.data(), found.size()); n != 0) {
      std::fprintf(stderr, "%s\n", kit::describe_violation(found[0]).c_str());
      finding(s.refresh, "violations of the running block", static_cast<long>(n));
    }
    for (const Scroller n : kScrollers) {
      if (d_.enabled(n) != kFlagEnabled) continue;
      const std::uint16_t index = d_.speed_index(n);
      const std::uint16_t step = d_.vertical_step(n);
      const std::uint16_t font = d_.font_offset(n);
      const std::uint16_t text_index = d_.text_index(n);
      if (index > limits::kMaxSpeedIndex) finding(s.refresh, "speed_index", index);
      if (step > limits::kMaxVerticalStep || step % limits::kRowStep != 0) finding(s.refresh, "vertical_step", step);
      if (font % kFontBytes != 0 || font >= kFontCount * kFontBytes) finding(s.refresh, "font_offset", font);
      if (text_index != 0xFFFF && text_index >= kTextBytes) finding(s.refresh, "text_index", text_index);
      if (d_.speed(n) != d_.speed_table()[index]) finding(s.refresh, "speed", d_.speed(n));
    }
  }

 private:
  IntroData d_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* in, std::size_t size) {
  auto block = kit::make_block();
  std::memcpy(block->data(), data::builtin().data(), kBlockBytes);
  const std::uint8_t key = fuzz::apply_input(*block, std::span<const std::uint8_t>(in, size));

  IntroData d(*block);
  std::array<Violation, 64> found{};
  if (check_block(d, found.data(), found.size()) != 0) return 0;

  auto back = std::make_unique<BackBuffer>();
  platform::sim::SimPc pc;
  LimitWatch watch(d);
  pc.add_sink(&watch);
  pc.press_key_at(2u * key);
  Intro intro{d, *back, pc};
  run_intro(intro);
  return 0;
}
