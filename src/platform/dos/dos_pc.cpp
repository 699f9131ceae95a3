// DosPc: the Pc operations as BIOS, DOS and VGA calls.
#include "platform/dos/dos_pc.hpp"

#include "platform/dos/bios.hpp"
#include "platform/dos/dos_music.hpp"

namespace intro::platform::dos {
namespace {

constexpr std::uint16_t kInputStatus1 = 0x3DA;
constexpr std::uint8_t kRetraceBit = 0x08;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;
constexpr std::uint32_t kScreenLinear = 0xA0000;
constexpr std::uint16_t kStandardOutput = 1;
constexpr std::uint16_t kStandardError = 2;

}  // namespace

void DosPc::set_video_mode(VideoMode mode) {
  // Text mode comes with silence; the music starts with the picture's mode.
  if (music_ != nullptr && mode == VideoMode::text_80x25) music_->stop();
  Registers r;
  r.eax = static_cast<std::uint8_t>(mode);  // AH = 00h
  bios_int_10(&r);
  if (music_ != nullptr && mode == VideoMode::graphics_320x200) music_->start();
}

void DosPc::set_dac_block(DacBlock colours) {
  const RealAddress at = real_address(colours.data());
  Registers r;
  r.eax = 0x1012;
  r.ebx = 0;    // first colour
  r.ecx = 256;  // colours
  r.es = at.segment;
  r.edx = at.offset;
  bios_int_10(&r);
  hold_until_next_display();
}

void DosPc::hold_until_next_display() {
  // A DAC block takes the BIOS next to no time, so a fade would be over in
  // a few milliseconds; each is shown until the next active display begins,
  // one refresh a step, as the simulated display shows it (and the music,
  // which fades with the exit's refreshes, with it).
  if (!in_retrace()) {
    if (music_ == nullptr) {
      while (!in_retrace()) {
      }
    } else {
      while (!in_retrace()) music_->idle();
      music_->refresh_begins();
    }
  }
  while (in_retrace()) {
  }
}

ScreenSpan DosPc::screen() { return ScreenSpan(linear_pointer<std::uint8_t>(kScreenLinear), vga::kScreenBytes); }

bool DosPc::in_retrace() { return (in_port(kInputStatus1) & kRetraceBit) != 0; }

void DosPc::wait_retrace_start() {
  while (in_retrace()) {
  }
  if (music_ == nullptr) {
    while (!in_retrace()) {
    }
    return;
  }
  while (!in_retrace()) music_->idle();
  music_->refresh_begins();
}

void DosPc::wait_in_retrace() {
  if (music_ == nullptr || in_retrace()) {
    while (!in_retrace()) {
    }
    return;
  }
  while (!in_retrace()) music_->idle();
  music_->refresh_begins();
}

void DosPc::write_dac_index(std::uint8_t index) { out_port(kDacWriteIndex, index); }

void DosPc::write_dac_data(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  // One `rep outsb` with ESI and ECX: the bytes lie beyond 64 KB.
  asm volatile("addr32 rep outsb" : "+S"(p), "+c"(n) : "d"(kDacData) : "memory");
}

bool DosPc::key_waiting() {
  Registers r;
  r.eax = 0x0100;
  bios_int_16(&r);
  return (r.flags & kZeroFlag) == 0;
}

std::uint16_t DosPc::read_key() {
  Registers r;
  r.eax = 0x0000;
  bios_int_16(&r);
  // The key that ends the show: the exit transition begins with the next refresh.
  if (music_ != nullptr) music_->key_read();
  return static_cast<std::uint16_t>(r.eax);
}

void DosPc::display_string(std::span<const std::uint8_t> text) {
  // INT 21h function 09h reads on to the first "$". The span ends where the
  // block does; without a "$" in it, its bytes are written by length instead,
  // so nothing past the block is read.
  for (const std::uint8_t b : text) {
    if (b == '$') {
      dos_print_dollar(text.data());
      return;
    }
  }
  dos_write_all(kStandardOutput, text.data(), static_cast<std::uint32_t>(text.size()));
}

void DosPc::terminate(std::uint8_t return_code) {
  if (music_ != nullptr) {
    music_->stop();
    if (music_->why() != nullptr) {
      // One line on the console (standard error, never redirected by DOS),
      // after the closing message.
      static constexpr char kNoMusic[] = "No music: ";
      dos_write_all(kStandardError, kNoMusic, sizeof kNoMusic - 1);
      const char* why = music_->why();
      std::uint32_t n = 0;
      while (why[n] != 0) ++n;
      dos_write_all(kStandardError, why, n);
      dos_write_all(kStandardError, ".\r\n", 3);
    }
  }
  dos_exit(return_code);
}

}  // namespace intro::platform::dos
