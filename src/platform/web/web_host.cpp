// The browser host: the engine on the simulated PC, paced by the page.
//
// PLATFORM: a browser running this module as WebAssembly (emscripten with
//   ASYNCIFY), with the page's script (web/intro.js) around it.
// LIMITATIONS: one show at a time; a new one starts only after the last has
//   returned. No threads: the run suspends inside the display's snapshots.
// DEPENDENCIES: the engine, the simulated PC, the shared host layer (paced
//   sink, BIOS keyboard table, the window's sharp picture, the exit watch
//   that the page's music follows: web_music.cpp), code page 437.
//
// run_intro blocks until the intro ends, as it does on DOS. Here it stays
// blocking: when a snapshot must wait for its moment, the sink calls an
// import that unwinds the whole wasm stack back to the browser's event loop
// (Asyncify.handleSleep) and the page rewinds it from a timer at the moment
// the refresh is due.
// Everything the page calls (keys, stop, the test hooks) runs between two
// such suspends, when the engine is frozen inside a snapshot.
//
// Two ways to play:
//   paced  the show in real time: a PacedSink whose sleep is the page's
//          timer; a late refresh is skipped, a hidden tab re-bases the start
//          when it comes back.
//   test   (?test) no pacing: the run stops at the first snapshot at or after
//          the refresh the page asks for, and a digest of every snapshot is
//          kept, as `intro --headless --digest` keeps it.
//
// The canvas: the page says at what size in device pixels the picture is
// shown, and the host makes it at that size as the window makes its own
// (platform/picture/sharp_picture.hpp), in memory the page's ImageData
// reads in place. A snapshot makes again only the pixels that changed; the
// page is handed the areas around them once before each suspend, however
// many snapshots came since, and no area when none changed, so the browser
// uploads and composites only what changed, and scales nothing.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "core/vga.hpp"
#include "core/block_report.hpp"
#include "platform/bios_keyboard/bios_keyboard.hpp"
#include "platform/picture/sharp_picture.hpp"
#include "platform/realtime/paced_sink.hpp"
#include "platform/sim/headless.hpp"
#include "platform/sim/sim_pc.hpp"
#include "platform/sim/trace.hpp"
#include "platform/sim/exit_watch.hpp"
#include "platform/web/dom_keys.hpp"

// The page's side, in web/intro.js.
// Suspends the run until `ms` on performance.now()'s clock (a timer of the
// page's, held while the tab is hidden); returns 1 if it was hidden meanwhile.
EM_JS(int, host_sleep_until, (double ms), {
  return Asyncify.handleSleep(function(wakeUp) { introHost.sleepUntil(ms, wakeUp); });
});
// Suspends the run until the page asks for a later refresh (test mode).
EM_JS(void, host_hold, (), {
  Asyncify.handleSleep(function(wakeUp) { introHost.hold(wakeUp); });
});
// The picture changed: `count` areas (x, y, width, height, as 32-bit
// words at `areas`) of the `width` x `height` RGBA pixels at `rgba` are new,
// and it shows refresh `refresh`, the one the run last slept for if
// `on_time` (not one presented after it without a sleep between).
EM_JS(void, host_present, (const std::uint8_t* rgba, int width, int height, const std::int32_t* areas, int count,
                           std::uint32_t refresh, int on_time), {
  introHost.present(rgba, width, height, areas, count, refresh, on_time !== 0);
});
// The engine has read the key that ends the show: `refresh` is the exit
// transition's first, where the page's music starts to fade over its
// `refreshes` refreshes.
EM_JS(void, host_exit_starts, (std::uint32_t refresh, std::uint32_t refreshes), {
  introHost.exitStarts(refresh, refreshes);
});
// The show has ended: the closing message as UTF-8, the exit code, the
// refresh it ended in, and (test mode) the digest of every snapshot.
EM_JS(void, host_ended, (const char* console_utf8, int exit_code, std::uint32_t end_refresh, const char* digest,
                         std::uint32_t records), {
  introHost.ended({console: UTF8ToString(console_utf8), exitCode: exit_code, endRefresh: end_refresh,
                   digest: UTF8ToString(digest), records: records});
});

namespace {

namespace sim = intro::platform::sim;
namespace realtime = intro::platform::realtime;
namespace vga = intro::vga;

namespace picture = intro::platform::picture;

// What the canvas shows: the last snapshot presented, made at the page's
// size, and the areas of it the page has not been given yet.
class CanvasPicture {
 public:
  CanvasPicture() { resize(vga::kWidth, vga::kHeight, vga::kWidth, vga::kHeight); }

  // The picture becomes `width` x `height`, scaled through an intermediate
  // of whole multiples of 320 x 200; the next hand_over gives all of it,
  // made from the last snapshot (before the first, the canvas's own black
  // stands: the first snapshot makes all of it).
  void resize(int width, int height, int intermediate_width, int intermediate_height) {
    picture_.resize(width, height, intermediate_width, intermediate_height);
    rgba_.assign(static_cast<std::size_t>(picture_.width()) * static_cast<std::size_t>(picture_.height()) * 4, 0);
    areas_.clear();
    if (seen_) make();
  }

  // `on_time`: the snapshot is the one the run last slept for.
  void take(const sim::Snapshot& s, bool on_time) {
    std::copy(s.screen.begin(), s.screen.end(), screen_.begin());
    std::copy(s.dac.begin(), s.dac.end(), dac_.begin());
    refresh_ = s.refresh;
    on_time_ = on_time;
    taken_ = true;
    seen_ = true;
    make();
  }

  // Tells the page of the last snapshot taken since it last heard, with the
  // areas of the picture that changed since (none when nothing did: then
  // nothing is drawn, but the page still learns the refresh on screen).
  void hand_over() {
    if (!taken_ && areas_.empty()) return;
    host_present(rgba_.data(), picture_.width(), picture_.height(), areas_.data(),
                 static_cast<int>(areas_.size() / 4), refresh_, on_time_ ? 1 : 0);
    areas_.clear();
    taken_ = false;
  }

 private:
  void make() {
    if (picture_.update(screen_, dac_).empty()) return;
    picture_.write_changes(rgba_.data(), picture_.width() * 4);
    for (const picture::Area& a : picture_.changed_areas()) areas_.insert(areas_.end(), {a.x, a.y, a.width, a.height});
  }

  picture::SharpPicture picture_{picture::PixelOrder::rgba_bytes};
  std::vector<std::uint8_t> rgba_;
  std::vector<std::int32_t> areas_;  // x, y, width, height of each area not handed over
  // The last snapshot taken; black before the first.
  std::array<std::uint8_t, vga::kScreenBytes> screen_{};
  std::array<std::uint8_t, vga::kPaletteBytes> dac_{};
  std::uint32_t refresh_ = 0;
  bool on_time_ = false;
  bool taken_ = false;  // a snapshot was taken since the page last heard
  bool seen_ = false;   // a snapshot was ever taken
};

// What the page set before and during a show.
struct Page {
  std::array<std::uint8_t, intro::kBlockBytes> block{};
  std::vector<std::uint16_t> keys;  // typed since the last snapshot
  bool stop = false;                // the page wants the show ended (a new block was dropped)
  std::uint32_t target = 0;         // test mode: hold at the first snapshot at or after this
  std::array<char, 32> code{};      // the KeyboardEvent.code of the key being typed
};
Page g_page;
CanvasPicture g_canvas;

// The real-time player: the paced sink on the page's clock, sleeping by suspending the run.
class BrowserClockSink final : public realtime::PacedSink {
 public:
  explicit BrowserClockSink(sim::SimPc& pc) : PacedSink(pc) {}

 protected:
  realtime::Nanos now() override { return static_cast<realtime::Nanos>(emscripten_get_now() * 1e6); }
  // Suspends only when there is time to wait: a snapshot already due is
  // presented in the same wake as the one before it, and the canvas is
  // given the picture once, as the last of them left it.
  void sleep_until(realtime::Nanos when) override {
    if (when <= now()) return;
    g_canvas.hand_over();
    if (host_sleep_until(static_cast<double>(when) / 1e6) != 0) rebase(pc().refresh());
    slept_ = true;
  }
  void present(const sim::Snapshot& s) override {
    g_canvas.take(s, slept_);
    slept_ = false;
  }
  realtime::Stop poll(std::vector<std::uint16_t>& keys) override {
    keys.insert(keys.end(), g_page.keys.begin(), g_page.keys.end());
    g_page.keys.clear();
    return g_page.stop ? realtime::Stop::closed : realtime::Stop::none;
  }

 private:
  bool slept_ = false;  // the run has slept since the last snapshot presented
};

// The test hooks' player: holds the run at the refresh asked for.
class SteppedSink final : public sim::SnapshotSink {
 public:
  explicit SteppedSink(sim::SimPc& pc) : pc_(pc) {}

  void on_snapshot(const sim::Snapshot& s) override {
    for (const std::uint16_t k : g_page.keys) pc_.press_key_now(k);
    g_page.keys.clear();
    if (g_page.stop || s.refresh < g_page.target) return;
    held_ = s;
    g_canvas.take(s, false);
    g_canvas.hand_over();
    host_hold();  // the spans stay valid: the engine is frozen inside this call
    held_.reset();
  }

  // The digest of the held snapshot's trace record alone.
  std::optional<std::uint64_t> held_digest() const {
    if (!held_) return std::nullopt;
    sim::TraceDigest d;
    d.on_snapshot(*held_);
    return d.value();
  }

 private:
  sim::SimPc& pc_;
  std::optional<sim::Snapshot> held_;
};

// Tells the page of the exit transition: its first refresh, the first
// snapshot after the engine has read the key (docs/music.md), shown or
// skipped, and its length.
class ExitSink final : public sim::SnapshotSink {
 public:
  explicit ExitSink(const sim::SimPc& pc) : watch_(pc, intro::ConstIntroData(g_page.block)) {}

  void on_snapshot(const sim::Snapshot& s) override {
    if (const std::optional<sim::ExitStart> exit = watch_.look(s.refresh)) {
      host_exit_starts(exit->first_refresh, exit->refreshes);
    }
  }

 private:
  sim::ExitWatch watch_;
};

struct Show {
  sim::SimPc pc;
  ExitSink exit{pc};
  sim::TraceDigest trace;
  std::optional<SteppedSink> stepped;
  std::optional<BrowserClockSink> paced;
};
Show* g_show = nullptr;  // the show being played, while web_play runs

std::vector<std::string> g_violations;
char g_hex[2][17] = {};

const char* hex(int slot, std::uint64_t v) {
  std::snprintf(g_hex[slot], sizeof g_hex[slot], "%016llx", static_cast<unsigned long long>(v));
  return g_hex[slot];
}

}  // namespace

extern "C" {

// The 105,885 bytes the page fills with the block before web_check_block.
EMSCRIPTEN_KEEPALIVE std::uint8_t* web_block() { return g_page.block.data(); }

// Checks the block as `intro --block` does; returns how many lines
// web_violation gives (0: it may be played).
EMSCRIPTEN_KEEPALIVE int web_check_block() {
  g_violations = intro::block_violations(g_page.block);
  return static_cast<int>(g_violations.size());
}
EMSCRIPTEN_KEEPALIVE const char* web_violation(int i) {
  return i >= 0 && static_cast<std::size_t>(i) < g_violations.size() ? g_violations[static_cast<std::size_t>(i)].c_str()
                                                                      : "";
}

// Plays the block. `flags` bit 0: the stepped player, starting held at the
// first snapshot at or after `target`; bit 1: with it, the digest of every
// snapshot. Paced, the show is seen from refresh `target` on (introkit watch
// --from). `key_at`: a keystroke waiting from that refresh on (0xFFFFFFFF:
// none). Returns to the page at the first suspend; the page hears of the end
// through introHost.ended.
EMSCRIPTEN_KEEPALIVE void web_play(int flags, std::uint32_t target, std::uint32_t key_at) {
  const bool test = (flags & 1) != 0;
  if (g_show != nullptr) return;
  auto show = std::make_unique<Show>();
  g_show = show.get();
  g_page.keys.clear();
  g_page.stop = false;
  g_page.target = target;
  if (key_at != 0xFFFFFFFFu) show->pc.press_key_at(key_at);
  show->pc.add_sink(&show->exit);
  if (test) {
    if ((flags & 2) != 0) show->pc.add_sink(&show->trace);
    show->pc.add_sink(&show->stepped.emplace(show->pc));
  } else {
    show->pc.add_sink(&show->paced.emplace(show->pc));
    show->paced->start_at(target);
  }
  const sim::HeadlessResult r = sim::run_headless(g_page.block, show->pc);
  g_canvas.hand_over();
  if (show->paced) show->paced->hold_last_refresh();
  const std::string text = intro::base::console_text_to_utf8(r.console);
  const std::string digest = test ? hex(1, show->trace.value()) : "";
  const auto records = static_cast<std::uint32_t>(show->trace.records());
  g_show = nullptr;
  show.reset();
  host_ended(text.c_str(), r.exit_code, r.end_refresh, digest.c_str(), records);
}

// The page shows the picture at `width` x `height` device pixels, each of
// the screen's 320 x 200 pixels first enlarged `across` times across and
// `down` times down (as the window's sharp scaling does; 1 and 1 for the
// screen's own pixels). During a show the page is given the whole picture
// at once; before one, the first snapshot gives it.
EMSCRIPTEN_KEEPALIVE void web_picture_size(int width, int height, int across, int down) {
  g_canvas.resize(width, height, std::max(across, 1) * vga::kWidth, std::max(down, 1) * vga::kHeight);
  if (g_show != nullptr) g_canvas.hand_over();
}

// Test mode: the page now wants the first snapshot at or after `target`.
EMSCRIPTEN_KEEPALIVE void web_step_to(std::uint32_t target) { g_page.target = target; }

// Ends the show as closing a window does: no more pictures, the engine runs
// its exit to the end at once.
EMSCRIPTEN_KEEPALIVE void web_stop() { g_page.stop = true; }

// Where the page writes a KeyboardEvent.code (NUL-terminated) before web_key.
EMSCRIPTEN_KEEPALIVE char* web_key_code() { return g_page.code.data(); }

// A key went down with these modifiers (bits: 1 Shift, 2 Ctrl, 4 Alt,
// 8 Caps Lock, 16 Num Lock). Returns 1 if the BIOS buffers a keystroke for
// it, which then reaches the PC at the next snapshot.
EMSCRIPTEN_KEEPALIVE int web_key(int mods) {
  g_page.code.back() = '\0';
  const auto usage = intro::platform::web::usage_of_code(g_page.code.data());
  if (!usage) return 0;
  const intro::platform::bios::Modifiers m{(mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0, (mods & 8) != 0,
                                           (mods & 16) != 0};
  const auto keystroke = intro::platform::bios::keystroke(*usage, m);
  if (!keystroke) return 0;
  if (g_show != nullptr) g_page.keys.push_back(*keystroke);
  return 1;
}

// Test hooks: the digest of the held snapshot, of every snapshot so far, and
// how many there were.
EMSCRIPTEN_KEEPALIVE const char* web_frame_digest() {
  if (g_show == nullptr || !g_show->stepped) return "";
  const auto d = g_show->stepped->held_digest();
  return d ? hex(0, *d) : "";
}
EMSCRIPTEN_KEEPALIVE const char* web_trace_digest() { return g_show != nullptr ? hex(1, g_show->trace.value()) : ""; }
EMSCRIPTEN_KEEPALIVE std::uint32_t web_trace_records() {
  return g_show != nullptr ? static_cast<std::uint32_t>(g_show->trace.records()) : 0;
}

}  // extern "C"
