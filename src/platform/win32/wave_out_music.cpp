// WaveOutMusic: winmm's waveOut playing the show's LiveMusic.
#include "platform/win32/wave_out_music.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include <windows.h>
#include <mmsystem.h>

#include "platform/realtime/play_out.hpp"
#include "platform/realtime/steady_clock_sink.hpp"

namespace intro::platform::win32 {
namespace {

// Four buffers of 512 frames hold about 43 ms at 48 kHz: that is how far ahead feed() fills, and
// how late music already queued is heard.
constexpr std::size_t kBufferFrames = 512;
constexpr std::size_t kBuffers = 4;
// Multiplied before it is divided, as 512 / 48000 alone would be 0 in integers; the result is
// 10,666,666 ns, rounded down.
constexpr base::Nanos kBufferNanos = base::Nanos{kBufferFrames} * 1'000'000'000 / audio::kSampleRate;

HWAVEOUT device_of(void* d) { return static_cast<HWAVEOUT>(d); }

}  // namespace

// Each silent path leaves live_ null, which playing() and the calls from the engine test. The
// feeder thread starts last, once the fields it reads are set.
WaveOutMusic::WaveOutMusic(const audio::Music* music, std::uint64_t from) {
  if (music == nullptr) return;
  try {
    live_ = std::make_unique<audio::LiveMusic>(*music, from);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "intro: no sound: %s: %s; the show plays silent\n", music->name.c_str(), e.what());
    return;
  }
  // Auto-reset, so buffers finishing close together may leave a single signal; feed() therefore
  // looks at every header after a wait. The file's thread waits on it too.
  ready_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (const wchar_t* path = ::_wgetenv(L"INTRO_SOUND_FILE"); path != nullptr && *path != L'\0') {
    file_ = ::_wfopen(path, L"wb");
    if (file_ == nullptr) {
      std::fprintf(stderr, "intro: no sound: INTRO_SOUND_FILE cannot be written; the show plays silent\n");
      live_.reset();
      return;
    }
    feeder_ = std::thread([this] { feed_file(); });
    return;
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(audio::kChannels);
  format.nSamplesPerSec = audio::kSampleRate;
  format.wBitsPerSample = 16;
  // One frame of stereo 16-bit samples is 2 * 2 = 4 bytes, so a second takes 192,000.
  format.nBlockAlign = static_cast<WORD>(format.nChannels * 2);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  HWAVEOUT device = nullptr;
  const MMRESULT opened = ::waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(ready_), 0,
                                        CALLBACK_EVENT);
  if (opened != MMSYSERR_NOERROR) {
    wchar_t text[MAXERRORLENGTH] = {};
    ::waveOutGetErrorTextW(opened, text, MAXERRORLENGTH);
    std::fprintf(stderr, "intro: no sound: the sound device cannot be opened (%ls); the show plays silent\n", text);
    ::CloseHandle(ready_);
    ready_ = nullptr;
    live_.reset();
    return;
  }
  device_ = device;
  feeder_ = std::thread([this] { feed(); });
}

WaveOutMusic::~WaveOutMusic() {
  if (feeder_.joinable()) {
    // Set before the event, so that the woken thread sees it. The join comes before the device,
    // file and event are closed, because the thread uses them to its end.
    quit_ = true;
    ::SetEvent(ready_);
    feeder_.join();
  }
  if (device_ != nullptr) ::waveOutClose(device_of(device_));
  if (file_ != nullptr) std::fclose(file_);
  if (ready_ != nullptr) ::CloseHandle(ready_);
}

// The file in place of the device: each buffer written when it is due, on
// the steady clock, and heard at once.
void WaveOutMusic::feed_file() {
  std::vector<std::int16_t> buffer(kBufferFrames * audio::kChannels);
  while (!quit_ && !started_) ::WaitForSingleObject(ready_, 20);
  base::Nanos due = realtime::steady_now();
  while (!quit_) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(due))));
    live_->fill(buffer, due);
    std::fwrite(buffer.data(), sizeof buffer[0], buffer.size(), file_);
    // Stepped from the last due time, not read from the clock again, so a late wake-up delays one
    // write without shifting those after it.
    due += kBufferNanos;
  }
}

// The device's thread: every buffer that is done is filled again and queued,
// heard once the ones queued before it have been.
void WaveOutMusic::feed() {
  // The device reads these headers and samples while they are queued, so they must outlive
  // playback: waveOutReset below takes them back before the function returns.
  std::array<WAVEHDR, kBuffers> headers{};
  std::vector<std::int16_t> samples(kBuffers * kBufferFrames * audio::kChannels);
  for (std::size_t i = 0; i < kBuffers; ++i) {
    headers[i].lpData = reinterpret_cast<LPSTR>(samples.data() + i * kBufferFrames * audio::kChannels);
    headers[i].dwBufferLength = static_cast<DWORD>(kBufferFrames * audio::kChannels * 2);
    ::waveOutPrepareHeader(device_of(device_), &headers[i], sizeof(WAVEHDR));
    headers[i].dwFlags |= WHDR_DONE;  // free to fill
  }
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  while (!quit_) {
    ::WaitForSingleObject(ready_, 20);
    if (!started_) continue;
    std::size_t queued = 0;
    for (const WAVEHDR& h : headers) queued += (h.dwFlags & WHDR_DONE) == 0 ? 1 : 0;
    for (WAVEHDR& h : headers) {
      if (quit_ || (h.dwFlags & WHDR_DONE) == 0) continue;
      const std::span<std::int16_t> out(reinterpret_cast<std::int16_t*>(h.lpData), kBufferFrames * audio::kChannels);
      // With three buffers still queued, this one is taken to be heard 3 * 10.67 = 32 ms from now.
      // The count grows within the pass, so four free buffers get 0, 10.67, 21.33 and 32 ms.
      live_->fill(out, realtime::steady_now() + static_cast<base::Nanos>(queued) * kBufferNanos);
      // Only this bit is cleared: the header must stay marked as prepared for waveOutWrite to
      // accept it.
      h.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
      ::waveOutWrite(device_of(device_), &h, sizeof(WAVEHDR));
      ++queued;
    }
  }
  ::waveOutReset(device_of(device_));
  for (WAVEHDR& h : headers) ::waveOutUnprepareHeader(device_of(device_), &h, sizeof(WAVEHDR));
}

void WaveOutMusic::exit_starts(const sim::ExitStart& exit) {
  if (live_ != nullptr) live_->exit_starts(exit.first_refresh, exit.refreshes);
}

void WaveOutMusic::due(std::uint64_t refresh, base::Nanos due) {
  if (live_ == nullptr) return;
  // Scheduled before started_ is set, so the feeder's first fill already has a refresh to go by.
  // Only the first call wakes it.
  live_->schedule(refresh, due);
  if (!started_.exchange(true)) ::SetEvent(ready_);
}

void WaveOutMusic::stop() {
  if (live_ == nullptr) return;
  live_->stop();
  // Without the pause, buffers already queued would sound for up to 43 ms more.
  if (device_ != nullptr) ::waveOutPause(device_of(device_));
}

void WaveOutMusic::play_out() {
  if (live_ == nullptr || !started_) return;
  // The file hears each buffer as it is written; the device after the ones queued before it.
  realtime::play_out(*live_, file_ != nullptr ? 0 : static_cast<base::Nanos>(kBuffers) * kBufferNanos);
}

}  // namespace intro::platform::win32
