// WavWriter: the RIFF header, little-endian samples, sizes patched at the end.
#include "audio/wav_writer.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/music_timeline.hpp"

namespace intro::audio {
namespace {

constexpr std::uint32_t kHeaderBytes = WavWriter::kHeaderBytes;

constexpr std::uint32_t kBytesPerFrame = kChannels * 2;
// The RIFF size field counts the data plus the 36 header bytes after it, so the data must stay
// that much below the 32-bit limit or the sum in header() would wrap.
constexpr std::uint64_t kMaxDataBytes = 0xFFFF'FFFFULL - (kHeaderBytes - 8);

void put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

std::string too_long(const std::string& name) {
  return (name == "-" ? std::string("standard output") : name) +
         ": the music would pass 4 GiB, the most a WAV file holds (6.2 hours); end the show sooner";
}

}  // namespace

std::string WavWriter::refusal(const std::string& name, std::uint64_t last_refresh) {
  // Samples count from 0, so the first sample of the refresh after the last one is also the number
  // of frames played until then.
  const std::uint64_t frames = refresh_first_sample(last_refresh + 1);
  // Dividing the limit, to 1,073,741,814 frames, avoids a product of the frame count that could
  // overflow.
  return frames > kMaxDataBytes / kBytesPerFrame ? too_long(name) : std::string();
}

WavWriter::WavWriter(base::OutputFile& out) : out_(out) {
  // A stream keeps these; a file gets its own sizes at finish().
  const auto h = header(static_cast<std::uint32_t>(kMaxDataBytes));
  // A constructor has no result to return, so the failure stays in error_, and add() and finish()
  // then return false at once.
  if (!out_.write(h)) error_ = out_.error();
}

std::array<std::uint8_t, 44> WavWriter::header(std::uint32_t data_bytes) {
  // The bytes not listed start at zero and are filled in below, by offset.
  std::array<std::uint8_t, kHeaderBytes> h{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  put32(&h[4], data_bytes + (kHeaderBytes - 8));
  put32(&h[16], 16);                                // the format chunk's size
  put16(&h[20], 1);                                 // PCM
  put16(&h[22], kChannels);
  put32(&h[24], kSampleRate);
  put32(&h[28], kSampleRate * kBytesPerFrame);      // bytes a second
  put16(&h[32], kBytesPerFrame);
  put16(&h[34], 16);                                // bits a sample
  h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
  put32(&h[40], data_bytes);
  return h;
}

bool WavWriter::add(std::span<const std::int16_t> frames) {
  if (!error_.empty()) return false;
  // size() counts single samples, not stereo pairs, hence two bytes each. The total grows before
  // the check, so a block that would pass the limit is refused whole, with none of it written.
  data_bytes_ += frames.size() * 2;
  if (data_bytes_ > kMaxDataBytes) {
    error_ = too_long(out_.name());
    return false;
  }
  std::vector<std::uint8_t> bytes(frames.size() * 2);
  // Going through put16 fixes the byte order whatever the host's; the cast keeps the two's
  // complement bits, so -2 is stored as FE FF.
  for (std::size_t i = 0; i < frames.size(); ++i) put16(&bytes[2 * i], static_cast<std::uint16_t>(frames[i]));
  if (out_.write(bytes)) return true;
  error_ = out_.error();
  return false;
}

bool WavWriter::finish() {
  // After an earlier error the output is never committed.
  if (!error_.empty()) return false;
  if (!out_.streamed()) {
    // The temporary file is written at its end; the header goes in at 0 beside that.
    const auto h = header(static_cast<std::uint32_t>(data_bytes_));
    // Flushing first keeps bytes still buffered from landing over the new header later. pwrite
    // takes its own offset, so the stream's position stays at the end; a short write counts as a
    // failure.
    if (std::fflush(out_.file()) != 0 || ::pwrite(out_.fd(), h.data(), h.size(), 0) != static_cast<ssize_t>(h.size())) {
      error_ = base::OutputFile::write_error(out_.name(), out_.temp_path(), errno);
      return false;
    }
  }
  if (out_.commit()) return true;
  error_ = out_.error();
  return false;
}

}  // namespace intro::audio
