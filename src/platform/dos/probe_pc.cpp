// ProbePc: per-pass digests, a key after N passes, the pass rate.
#include "platform/dos/probe_pc.hpp"

#include "platform/dos/bios.hpp"
#include "platform/dos/dos_music.hpp"
#include "audio/mod_player.hpp"
#include "platform/dos/pass_digest.hpp"

namespace intro::platform::dos {
namespace {

constexpr std::uint32_t kMaxDigests = 4000;
constexpr std::uint16_t kDacReadIndex = 0x3C7;
constexpr std::uint16_t kDacData = 0x3C9;

std::uint32_t digests[kMaxDigests];
std::uint8_t dac[vga::kPaletteBytes];
// A pass line takes at most 20 bytes: "pass " 5, the number 4 (up to 4000), a space, 8 hex digits,
// CR and LF. A longer line or a five-digit pass number needs a larger factor.
char report[64 + kMaxDigests * 20];

// Leaves i at the first character that is no digit. Without digits the result is 0, which the rest
// of the class takes as the option being off.
std::uint32_t parse_number(const std::uint8_t* s, std::uint32_t n, std::uint32_t& i) {
  std::uint32_t v = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') v = v * 10 + static_cast<std::uint32_t>(s[i++] - '0');
  return v;
}

class Report {
 public:
  void text(const char* s) {
    while (*s != 0) report[bytes_++] = *s++;
  }
  void decimal(std::uint32_t v) {
    char b[11];
    int i = 10;
    b[i] = 0;
    do {
      b[--i] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    text(b + i);
  }
  void hex_byte(std::uint8_t v) {
    report[bytes_++] = "0123456789abcdef"[v >> 4];
    report[bytes_++] = "0123456789abcdef"[v & 15];
  }
  void hex(std::uint32_t v) {
    for (int shift = 28; shift >= 0; shift -= 4) report[bytes_++] = "0123456789abcdef"[(v >> shift) & 15];
  }
  std::uint32_t bytes() const { return bytes_; }

 private:
  std::uint32_t bytes_ = 0;
};

}  // namespace

ProbePc::ProbePc() {
  masks_before_[0] = in_port(0x21);
  masks_before_[1] = in_port(0xA1);
  // The command tail: a length byte at PSP:80h, the characters after it.
  std::uint8_t tail[128];
  for (std::uint16_t i = 0; i < 128; i += 4) {
    const std::uint32_t w = far_read32(dos_psp_segment, static_cast<std::uint16_t>(0x80 + i));
    for (int k = 0; k < 4; ++k) tail[i + k] = static_cast<std::uint8_t>(w >> (8 * k));
  }
  const std::uint32_t n = tail[0] < 127 ? tail[0] : 127;
  const std::uint8_t* s = tail + 1;
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    if (s[i] != '/') continue;
    const std::uint8_t option = static_cast<std::uint8_t>(s[i + 1] | 0x20);
    std::uint32_t at = i + 3;  // past "/K:"
    if (option == 'k') key_after_ = parse_number(s, n, at);
    if (option == 'd') digests_ = true;
    if (option == 'm') mix_seconds_ = parse_number(s, n, at);
  }
}

void ProbePc::measure_mixer(std::span<const std::uint8_t> module, audio::ModPlayer& player) {
  if (mix_seconds_ == 0) return;
  if (!player.load(module, 22050)) return;
  std::int16_t frames[2 * 441];
  // Start on a tick's edge, so that whole ticks are counted.
  const std::uint32_t first = bios_ticks();
  while (bios_ticks() == first) {
  }
  const std::uint32_t from = bios_ticks();
  for (std::uint32_t i = 0; i < mix_seconds_ * 50; ++i) player.mix_stereo16(frames, 441);
  mix_ticks_ = bios_ticks() - from;
}

// Counts a pass at each call, so the frame loop has to call it exactly once per pass.
bool ProbePc::key_waiting() {
  ++passes_;
  last_tick_ = bios_ticks();
  if (passes_ == 1) first_tick_ = last_tick_;
  if (digests_ && passes_ <= kMaxDigests) {
    // Setting the index once is enough: the DAC moves to the next entry after three components are
    // read.
    out_port(kDacReadIndex, 0);
    for (std::uint8_t& c : dac) c = in_port(kDacData);
    const ScreenSpan s = screen();
    // The DAC's digest is the start value for the screen's, so one word covers both.
    digests[passes_ - 1] = digest_words(digest_words(kDigestStart, dac, vga::kPaletteBytes), s.data(), s.size());
  }
  if (key_after_ != 0 && passes_ == key_after_) {
    Registers r;
    r.eax = 0x0500;  // INT 16h function 05h: store a keystroke
    // Scan code 1Ch in CH, character 0Dh in CL. It is stored before the base class looks for a
    // key.
    r.ecx = 0x1C0D;
    bios_int_16(&r);
  }
  return DosPc::key_waiting();
}

std::uint16_t ProbePc::read_key() {
  key_tick_ = bios_ticks();
  return DosPc::read_key();
}

void ProbePc::terminate(std::uint8_t return_code) {
  const std::uint32_t end_tick = bios_ticks();
  Report out;
  out.text("passes ");
  out.decimal(passes_);
  out.text("\r\nticks ");
  out.decimal(last_tick_ - first_tick_);
  out.text("\r\nexit ");
  out.decimal(end_tick - key_tick_);
  out.text("\r\npic ");
  // DosPc::terminate stops the music; the masks are read after that.
  if (music_ != nullptr) music_->stop();
  const std::uint8_t masks[4] = {masks_before_[0], masks_before_[1], in_port(0x21), in_port(0xA1)};
  for (const std::uint8_t m : masks) {
    out.hex_byte(m);
    out.text(" ");
  }
  out.text("\r\n");
  if (music_ != nullptr) {
    out.text("music ");
    out.text(music_->halves_played() == 0 ? "silent" : "played");
    out.text(" halves ");
    out.decimal(music_->halves_played());
    out.text(" skipped ");
    out.decimal(music_->frames_skipped());
    out.text(" frames ");
    out.decimal(music_->frames_played());
    out.text(" refresh ");
    out.decimal(music_->refresh_pit_counts());
    out.text(" rate ");
    out.decimal(music_->rate());
    out.text(music_->shed() ? " shed" : music_->quality() == audio::MixQuality::linear ? " linear" : " nearest");
    out.text("\r\n");
  }
  if (mix_seconds_ != 0) {
    out.text("mix ");
    out.decimal(mix_seconds_);
    out.text(" ");
    out.decimal(mix_ticks_);
    out.text("\r\n");
  }
  const std::uint32_t n = digests_ ? (passes_ < kMaxDigests ? passes_ : kMaxDigests) : 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    out.text("pass ");
    out.decimal(i + 1);
    out.text(" ");
    out.hex(digests[i]);
    out.text("\r\n");
  }
  const std::int32_t handle = dos_create("PROBE.TXT");
  if (handle >= 0) {
    dos_write_all(static_cast<std::uint16_t>(handle), report, out.bytes());
    dos_close(static_cast<std::uint16_t>(handle));
  }
  DosPc::terminate(return_code);
}

}  // namespace intro::platform::dos
