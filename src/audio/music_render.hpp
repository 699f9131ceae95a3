// The music of a run as samples: libopenmpt decodes the module, the
// envelope shapes it, one refresh at a time.
//
// PLATFORM: any host with libopenmpt (Debian's libopenmpt-dev, BSD-3).
// LIMITATIONS: libopenmpt's output depends, by a least significant bit here
//   and there, on how many samples each read asks for, so every host reads
//   exactly one refresh's samples at a time (music_timeline.hpp); its dither
//   is off, as its random noise would make no two runs alike. Everything
//   else is libopenmpt's default (interpolation, stereo separation, ramping).
// DEPENDENCIES: libopenmpt.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/music.hpp"
#include "audio/music_timeline.hpp"

namespace openmpt {
class module;
}

namespace intro::audio {

// A module libopenmpt refuses, or settings it cannot follow.
class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What introkit show says about a module.
struct ModuleInfo {
  std::string title;
  std::string format;        // as libopenmpt names it: "ProTracker MOD (M.K.)"
  std::string type;          // libopenmpt's short name of the format: "mod", "xm", ...
  std::uint32_t channels = 0;
  std::uint32_t orders = 0;
  double seconds = 0;        // one pass of the song, from its start
};

// Reads `module` with libopenmpt. Throws ModuleError when it cannot, or when
// the module has no orders (nothing would play).
ModuleInfo describe_module(std::span<const std::uint8_t> module);

// Plays `music` refresh by refresh, from refresh 1 on.
class MusicRender {
 public:
  // Throws ModuleError as describe_module does, and for a start_order past
  // the module's last order.
  explicit MusicRender(const Music& music);
  ~MusicRender();
  MusicRender(const MusicRender&) = delete;
  MusicRender& operator=(const MusicRender&) = delete;

  // The refresh the next render() plays.
  std::uint64_t refresh() const { return refresh_; }

  // The samples of the next refresh: the module's, through `envelope`;
  // interleaved stereo, refresh_samples(refresh()) frames, valid until the
  // next call. Silence once a song that does not loop has ended.
  std::span<const std::int16_t> render(const MusicEnvelope& envelope);

  // Plays the refreshes before `refresh` unheard, so that the next render()
  // plays `refresh` (--from N). Never goes back.
  void skip_to(std::uint64_t refresh);

 private:
  std::unique_ptr<openmpt::module> module_;
  std::uint64_t refresh_ = 1;
  std::vector<std::int16_t> frames_;
};

}  // namespace intro::audio
