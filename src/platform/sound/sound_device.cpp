// SoundDevice: SDL's audio device playing the show's LiveMusic.
#include "platform/sound/sound_device.hpp"

#include <cstdio>
#include <cstring>

#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#endif

#include <SDL.h>

#include "base/output_file.hpp"
#include "platform/realtime/play_out.hpp"
#include "platform/realtime/steady_clock_sink.hpp"

namespace intro::platform::sound {
namespace {



#if __has_include(<dlfcn.h>)
// ALSA's library prints its own lines on stderr for every card it looks for
// and does not find (eight on a machine without sound); the one line the
// player says then is enough. SDL loads the library by this name, so the
// handler set here is the one its calls meet.
extern "C" void alsa_says_nothing(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
  void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (alsa == nullptr) return;  // no ALSA here: SDL will not use it either
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler"))) set(&alsa_says_nothing);
  // Kept loaded: the handler must stay set while SDL uses the library.
}
#else
void quiet_alsa() {}
#endif

}  // namespace

std::uint16_t buffer_frames(std::uint32_t exit_refreshes) {
  // 4,096 frames and the refresh the host is ahead of the picture.
  constexpr std::uint32_t kLongBufferRefreshes = 7;
  return exit_refreshes >= kLongBufferRefreshes ? 4096 : 512;
}

SoundDevice::SoundDevice(const audio::Music* music, std::uint32_t from, std::uint32_t exit_refreshes,
                         std::string log_path)
    : log_path_(std::move(log_path)) {
  if (music == nullptr) return;
  if (!log_path_.empty()) log_.reserve(1 << 20);
  try {
    live_ = std::make_unique<audio::LiveMusic>(*music, from);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "intro: no sound: %s: %s; the show plays silent\n", music->name.c_str(), e.what());
    return;
  }
  // Ctrl+C stays the player's to handle, as the window's own init says.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  quiet_alsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "intro: no sound: no audio device (SDL: %s); the show plays silent\n", SDL_GetError());
    live_.reset();
    return;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver != nullptr && std::strcmp(driver, "dummy") == 0) {
    std::fprintf(stderr, "intro: no sound: SDL's dummy audio driver plays nothing; the show plays silent\n");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    live_.reset();
    return;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(audio::kSampleRate);
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(audio::kChannels);
  want.samples = buffer_frames(exit_refreshes);
  want.callback = &SoundDevice::callback;
  want.userdata = this;
  SDL_AudioSpec got{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (device_ == 0) {
    std::fprintf(stderr, "intro: no sound: the audio device cannot be opened (SDL: %s); the show plays silent\n",
                 SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    live_.reset();
    return;
  }
  const bool writes_at_once = driver != nullptr && std::strcmp(driver, "disk") == 0;
  latency_ = writes_at_once ? 0 : base::Nanos{got.samples} * 1'000'000'000 / audio::kSampleRate;
}

SoundDevice::~SoundDevice() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (log_path_.empty()) return;
  std::string text;
  for (const LogEntry& e : log_) text += "sound " + std::to_string(e.at) + " " + std::to_string(e.drift) + "\n";
  const std::string err = base::write_output_file(log_path_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                                  base::OutputRules{.binary = false});
  if (!err.empty()) std::fprintf(stderr, "intro: %s\n", err.c_str());
}

void SoundDevice::callback(void* self, std::uint8_t* stream, int bytes) {
  auto* music = static_cast<SoundDevice*>(self);
  const std::span<std::int16_t> out(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(bytes) / 2);
  const base::Nanos now = realtime::steady_now();
  music->live_->fill(out, now + music->latency_);
  // The log's room is made before the show: the device's thread never allocates.
  if (music->log_.size() < music->log_.capacity()) music->log_.push_back({now, music->live_->drift().last});
}

void SoundDevice::exit_starts(const sim::ExitStart& exit) {
  if (device_ != 0) live_->exit_starts(exit.first_refresh, exit.refreshes);
}

void SoundDevice::due(std::uint64_t refresh, base::Nanos due) {
  if (device_ == 0) return;
  live_->schedule(refresh, due);
  if (!started_) {
    started_ = true;
    SDL_PauseAudioDevice(device_, 0);
  }
}

std::string SoundDevice::report() const {
  if (device_ == 0) return "sound: none";
  const audio::LiveMusic::Drift d = live_->drift();
  char line[160];
  std::snprintf(line, sizeof line, "sound: %.2f ms from the picture's schedule at the end, %.2f ms at most, %u jumps",
                static_cast<double>(d.last) * 1000 / audio::kSampleRate, static_cast<double>(d.most) * 1000 / audio::kSampleRate,
                d.jumps);
  return line;
}

void SoundDevice::stop() {
  if (device_ == 0) return;
  live_->stop();
  SDL_PauseAudioDevice(device_, 1);
}

void SoundDevice::play_out() {
  if (device_ != 0 && started_) realtime::play_out(*live_, latency_);
}

}  // namespace intro::platform::sound
