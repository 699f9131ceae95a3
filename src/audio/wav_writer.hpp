// The run's music as a WAV file: 48 kHz, stereo, 16-bit PCM.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/output_file.hpp"

namespace intro::audio {

// Writes a canonical 44-byte RIFF header and the samples after it. A regular
// file gets its sizes at finish(); a stream (a pipe, standard output), which
// cannot seek back, keeps the largest sizes, as streamed WAVs do, and every
// reader takes it to its end.
class WavWriter {
 public:
  static constexpr std::uint32_t kHeaderBytes = 44;
  explicit WavWriter(base::OutputFile& out);
  // Why the music of a run that lasts to the end of refresh `last_refresh`
  // cannot be written as a WAV file to `name`: it would pass 4 GiB. Empty
  // when it fits. For a caller that knows the run's length before it starts
  // (headless, from the key's refresh and the exit's length), so that
  // nothing is written, and no hour is spent, for a file that cannot be.
  static std::string refusal(const std::string& name, std::uint64_t last_refresh);
  // Interleaved left, right. False once a write failed or the file would
  // pass 4 GiB, the most a WAV can say (6.2 hours); error() says which.
  bool add(std::span<const std::int16_t> frames);
  // Writes the sizes and commits the output.
  bool finish();
  const std::string& error() const { return error_; }

 private:
  static std::array<std::uint8_t, kHeaderBytes> header(std::uint32_t data_bytes);

  base::OutputFile& out_;
  std::uint64_t data_bytes_ = 0;
  std::string error_;
};

}  // namespace intro::audio
