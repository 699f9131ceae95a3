// The page's music: the native players' MusicRender and MusicEnvelope, one
// refresh of samples at a time, for web/music_worklet.js.
//
// PLATFORM: a browser's AudioWorkletGlobalScope running this module as
//   WebAssembly (emscripten, MODULARIZE, instantiated by the worklet from
//   the bytes the page hands it), at the AudioContext's 48,000 Hz.
// LIMITATIONS: one module at a time; open() again replaces it.
// DEPENDENCIES: the music timeline and its render (src/audio), libopenmpt
//   as tools/web_libs.sh builds it for the page (MOD, S3M, XM and IT).
//
// The worklet knows which refresh each of its output frames belongs to (the
// page tells it where the picture is) and asks here for the samples of the
// next refresh, exactly as the native players read them, so that the page
// plays the samples `intro --headless --audio` writes.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/music.hpp"
#include "audio/music_render.hpp"
#include "audio/music_timeline.hpp"

namespace {

namespace audio = intro::audio;

struct Player {
  audio::Music music;
  std::unique_ptr<audio::MusicRender> render;
  std::unique_ptr<audio::MusicEnvelope> envelope;
  std::span<const std::int16_t> frames;  // the last refresh rendered
};
Player g_player;
std::vector<std::uint8_t> g_bytes;  // where the worklet puts the module before open
std::string g_error;

}  // namespace

extern "C" {

// Room for a module of `bytes` bytes, which the worklet fills before open.
EMSCRIPTEN_KEEPALIVE std::uint8_t* web_music_buffer(std::uint32_t bytes) {
  g_bytes.assign(bytes, 0);
  return g_bytes.data();
}

// Opens the module in the buffer to play from refresh 1: `volume` 0 to 100,
// `loop` 0 or 1, `start_order` -1 for the song's own start. Returns 0, or 1
// with web_music_error set.
EMSCRIPTEN_KEEPALIVE int web_music_open(std::uint32_t volume, int loop, int start_order) {
  g_player = {};
  g_player.music.module = g_bytes;
  g_player.music.volume = volume;
  g_player.music.loop = loop != 0;
  if (start_order >= 0) g_player.music.start_order = static_cast<std::uint32_t>(start_order);
  try {
    g_player.render = std::make_unique<audio::MusicRender>(g_player.music);
  } catch (const std::exception& e) {
    g_error = e.what();
    return 1;
  }
  g_player.envelope = std::make_unique<audio::MusicEnvelope>(g_player.music.volume);
  return 0;
}
EMSCRIPTEN_KEEPALIVE const char* web_music_error() { return g_error.c_str(); }

// The exit transition shows `refreshes` refreshes from refresh `refresh` on:
// the fade runs over them (the host's exit watch says both).
EMSCRIPTEN_KEEPALIVE void web_music_exit_starts(double refresh, std::uint32_t refreshes) {
  if (g_player.envelope) g_player.envelope->exit_starts(static_cast<std::uint64_t>(refresh), refreshes);
}

// The refresh the next web_music_render plays.
EMSCRIPTEN_KEEPALIVE double web_music_refresh() {
  return g_player.render ? static_cast<double>(g_player.render->refresh()) : 0;
}

// Renders the next refresh; returns its interleaved stereo 16-bit frames
// (web_music_frames of them), valid until the next call.
EMSCRIPTEN_KEEPALIVE const std::int16_t* web_music_render() {
  if (!g_player.render) return nullptr;
  g_player.frames = g_player.render->render(*g_player.envelope);
  return g_player.frames.data();
}
EMSCRIPTEN_KEEPALIVE std::uint32_t web_music_frames() {
  return static_cast<std::uint32_t>(g_player.frames.size() / audio::kChannels);
}

// The first sample of `refresh`, by the rule every host follows.
EMSCRIPTEN_KEEPALIVE double web_music_first_sample(double refresh) {
  return static_cast<double>(audio::refresh_first_sample(static_cast<std::uint64_t>(refresh)));
}

}  // extern "C"
