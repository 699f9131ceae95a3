// SoundBlaster: the DSP, the DMA controller, the PIC and the IRQ vector.
#include "platform/dos/sound_blaster.hpp"

#include "platform/dos/bios.hpp"

extern "C" {
// Shared with the interrupt handler in sb_irq.S. The variables are volatile because the handler
// runs between any two instructions here, so a value kept in a register could be stale.
void sb_irq_handler();
extern volatile std::uint32_t sb_halves_played;
extern volatile std::uint32_t sb_halves_ready;
extern volatile std::uint32_t sb_silence;
extern volatile std::uint16_t sb_half_segment[2];
extern volatile std::uint16_t sb_half_offset[2];
extern volatile std::uint16_t sb_half_dwords;
extern volatile std::uint16_t sb_ack_port;
extern volatile std::uint16_t sb_write_port;
extern volatile std::uint16_t sb_restart_length;
extern volatile std::uint8_t sb_irq_slave;
}

namespace intro::platform::dos {
namespace {

constexpr std::uint32_t kBufferBytes = 2 * kHalfFrames * 4;  // the largest: 16-bit stereo
// Twice the buffer, so that a stretch of it crosses no 64 KB page of
// physical memory, which the DMA controller cannot count across.
alignas(16) std::uint8_t dma_area[2 * kBufferBytes];

// Bounds each polling loop on the DSP, so that a card that does not answer ends in false and not
// in a hang.
constexpr std::uint32_t kWaitLooks = 65536;

// The 8237's ports for channel `c`: address, count, page; mask, mode and
// flip-flop registers of its controller.
struct DmaPorts {
  std::uint16_t address, count, page, mask, mode, flip_flop;
};

// The low controller's registers lie one port apart, the high one's two: channel 1 has address 02h
// and count 03h, channel 5 has C4h and C6h.
DmaPorts dma_ports(std::uint8_t c) {
  constexpr std::uint16_t kPages[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
  if (c < 4) {
    return {static_cast<std::uint16_t>(c * 2), static_cast<std::uint16_t>(c * 2 + 1), kPages[c], 0x0A, 0x0B, 0x0C};
  }
  return {static_cast<std::uint16_t>(0xC0 + (c - 4) * 4), static_cast<std::uint16_t>(0xC2 + (c - 4) * 4), kPages[c],
          0xD4, 0xD6, 0xD8};
}

// DOS function 35h returns the vector in ES:BX; set_vector hands it back in DS:DX through function
// 25h.
void get_vector(std::uint8_t vector, std::uint16_t& segment, std::uint16_t& offset) {
  Registers r;
  r.eax = 0x3500u | vector;
  bios_int_21(&r);
  segment = r.es;
  offset = static_cast<std::uint16_t>(r.ebx);
}

void set_vector(std::uint8_t vector, std::uint16_t segment, std::uint16_t offset) {
  Registers r;
  r.eax = 0x2500u | vector;
  r.ds = segment;
  r.edx = offset;
  bios_int_21(&r);
}

// Some time for the DSP's reset line: each ISA read takes about a microsecond.
void pause_io(std::uint16_t port, int reads) {
  for (int i = 0; i < reads; ++i) in_port(port);
}

}  // namespace

// A pulse on the reset port, then a wait for the DSP's ready byte AAh. The data port is read only
// when bit 7 of the status says a byte is there; another byte is dropped and the wait goes on.
bool SoundBlaster::reset_dsp() {
  const std::uint16_t base = settings_.port;
  out_port(base + 0x6, 1);
  pause_io(base + 0x6, 16);
  out_port(base + 0x6, 0);
  for (std::uint32_t i = 0; i < kWaitLooks; ++i) {
    if ((in_port(base + 0xE) & 0x80) != 0 && in_port(base + 0xA) == 0xAA) return true;
  }
  return false;
}

bool SoundBlaster::write_dsp(std::uint8_t value) {
  const std::uint16_t port = settings_.port + 0xC;
  for (std::uint32_t i = 0; i < kWaitLooks; ++i) {
    if ((in_port(port) & 0x80) == 0) {
      out_port(port, value);
      return true;
    }
  }
  return false;
}

bool SoundBlaster::read_dsp(std::uint8_t& value) {
  for (std::uint32_t i = 0; i < kWaitLooks; ++i) {
    if ((in_port(settings_.port + 0xE) & 0x80) != 0) {
      value = in_port(settings_.port + 0xA);
      return true;
    }
  }
  return false;
}

bool SoundBlaster::open(const BlasterSettings& settings) {
  // Stored first, because the DSP helpers take their port from settings_.
  settings_ = settings;
  if (!reset_dsp()) {
    why_ = "no Sound Blaster answered at the port BLASTER gives";
    return false;
  }
  if (!write_dsp(0xE1) || !read_dsp(dsp_major_) || !read_dsp(dsp_minor_)) {
    why_ = "the Sound Blaster did not tell its DSP version";
    return false;
  }
  // FFh stands for a channel that BLASTER does not give. The choice made here fixes format_, on
  // which half_bytes() and so all later sizes depend.
  if (dsp_major_ >= 4 && settings_.dma16 != 0xFF) {
    format_ = SampleFormat::stereo16;
    dma_ = settings_.dma16;
    rate_ = 22050;
  } else if (settings_.dma8 != 0xFF) {
    format_ = SampleFormat::mono8;
    dma_ = settings_.dma8;
    rate_ = dsp_major_ >= 4 ? 22050 : 1000000 / (256 - 211);  // time constant 211: 22,222 Hz
  } else {
    why_ = "BLASTER gives no 8-bit DMA channel (D) for this Sound Blaster";
    return false;
  }
  // The buffer's stretch within dma_area that crosses no 64 KB page.
  const std::uint32_t linear = dos_flat_base + static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(dma_area));
  // With dma_area at linear 2F000h, 4,096 bytes remain in the page, fewer than the 8,192 needed,
  // so the buffer starts at 30000h. The doubled area still leaves 12,288 bytes from there.
  const std::uint32_t to_page_end = 0x10000 - (linear & 0xFFFF);
  buffer_ = to_page_end >= kBufferBytes ? dma_area : dma_area + to_page_end;
  // Silence is the middle of the range: 128 for unsigned 8-bit samples, 0 for signed 16-bit ones.
  for (std::uint32_t i = 0; i < 2 * half_bytes(); ++i) buffer_[i] = format_ == SampleFormat::mono8 ? 128 : 0;
  return true;
}

std::uint8_t* SoundBlaster::half(std::uint32_t which) const { return buffer_ + which * half_bytes(); }

void SoundBlaster::set_rate_step(std::uint32_t step) {
  rate_step_ = step < kRateSteps ? step : kRateSteps - 1;
  constexpr std::uint32_t kRates[kRateSteps] = {22050, 11025, 8000};
  rate_ = dsp_major_ >= 4 ? kRates[rate_step_] : 1000000 / (256 - time_constant());
}

std::uint8_t SoundBlaster::time_constant() const {
  // 256 - 1,000,000 / rate: 22,222 Hz, 11,111 or 8,000.
  constexpr std::uint8_t kConstants[kRateSteps] = {211, 166, 131};
  return kConstants[rate_step_];
}

std::uint32_t SoundBlaster::halves_played() const { return sb_halves_played; }

void SoundBlaster::set_halves_ready(std::uint32_t halves) { sb_halves_ready = halves; }

// Joins two counters that change independently: the handler's count of halves and the DMA
// controller's place in the ring. It reads again until both hold still for one look.
std::uint32_t SoundBlaster::frames_played() const {
  const DmaPorts p = dma_ports(dma_);
  const std::uint32_t units = 2 * half_bytes() / (dma_ >= 4 ? 2 : 1);  // the buffer in transfers
  const std::uint32_t units_per_frame = format_ == SampleFormat::stereo16 ? 2 : 1;
  for (;;) {
    const std::uint32_t halves = sb_halves_played;
    // The count twice: its low byte may roll over between the two reads of one.
    std::uint32_t count[2];
    for (std::uint32_t& c : count) {
      // Resets the flip-flop so that the next read gives the low byte, the one after it the high
      // byte.
      out_port(p.flip_flop, 0);
      c = in_port(p.count);
      c |= static_cast<std::uint32_t>(in_port(p.count)) << 8;
    }
    // The count runs down, so a reload or a torn read makes the unsigned difference huge or larger
    // than 8. A half counted meanwhile also calls for a new look.
    if (count[0] - count[1] > 8 || sb_halves_played != halves) continue;
    // For 16-bit stereo there are 4,096 transfers, two per frame: a count of 1000 gives (4095 -
    // 1000) / 2 = frame 1547 of the ring. The remainder turns FFFFh, the count after the last
    // transfer, into place 0.
    const std::uint32_t at = (units - 1 - (count[1] & 0xFFFF)) % units / units_per_frame;
    // The controller may already be in the next half before its interrupt is counted.
    const std::uint32_t half = at / kHalfFrames;
    // The parity of halves names the half that should be playing. At frame 1547, in half 1, a
    // count of 0 or of 1 both give 1024 + 523. This holds while at most one interrupt is
    // outstanding.
    const std::uint32_t whole = half == (halves & 1) ? halves : halves + 1;
    return whole * kHalfFrames + at % kHalfFrames;
  }
}

void SoundBlaster::program_dma() {
  const DmaPorts p = dma_ports(dma_);
  const std::uint8_t select = dma_ & 3;
  const std::uint32_t linear = dos_flat_base + static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer_));
  const bool words = dma_ >= 4;
  // The high channels address words. Linear 31000h becomes address 8800h with page 02h: bit 16 is
  // already in the address, so the page register's lowest bit is cleared.
  const std::uint32_t address = words ? (linear >> 1) & 0xFFFF : linear & 0xFFFF;
  const std::uint32_t count = 2 * half_bytes() / (words ? 2 : 1) - 1;  // transfers - 1
  // Masked while the registers are half written, and released only as the last step.
  out_port(p.mask, static_cast<std::uint8_t>(select | 4));
  out_port(p.flip_flop, 0);
  out_port(p.mode, static_cast<std::uint8_t>(0x58 | select));  // single, auto-initialised, memory to card
  out_port(p.address, static_cast<std::uint8_t>(address));
  out_port(p.address, static_cast<std::uint8_t>(address >> 8));
  out_port(p.page, static_cast<std::uint8_t>((linear >> 16) & (words ? 0xFE : 0xFF)));
  // Two address writes have brought the flip-flop back to the low byte, so it needs no second
  // reset.
  out_port(p.count, static_cast<std::uint8_t>(count));
  out_port(p.count, static_cast<std::uint8_t>(count >> 8));
  out_port(p.mask, select);
}

void SoundBlaster::start() {
  const std::uint16_t base = settings_.port;
  const bool slave = settings_.irq >= 8;
  vector_ = static_cast<std::uint8_t>(slave ? 0x70 + settings_.irq - 8 : 0x08 + settings_.irq);
  sb_halves_played = 0;
  sb_halves_ready = 2;
  sb_silence = format_ == SampleFormat::mono8 ? 0x80808080u : 0;
  for (std::uint32_t which = 0; which < 2; ++which) {
    const std::uint32_t linear = dos_flat_base + static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(half(which)));
    sb_half_segment[which] = static_cast<std::uint16_t>(linear >> 4);
    sb_half_offset[which] = static_cast<std::uint16_t>(linear & 15);
  }
  sb_half_dwords = static_cast<std::uint16_t>(half_bytes() / 4);
  sb_ack_port = format_ == SampleFormat::stereo16 ? base + 0xF : base + 0xE;
  sb_write_port = base + 0xC;
  sb_restart_length = dsp_major_ < 2 ? static_cast<std::uint16_t>(half_bytes() - 1) : 0;
  sb_irq_slave = slave ? 1 : 0;

  get_vector(vector_, old_vector_segment_, old_vector_offset_);
  set_vector(vector_, static_cast<std::uint16_t>(dos_flat_base >> 4),
             static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&sb_irq_handler)));
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (settings_.irq & 7));
  if (slave) {
    const std::uint8_t mask = in_port(0xA1);
    const std::uint8_t cascade = in_port(0x21);
    old_mask_bits_ = static_cast<std::uint8_t>((mask & bit) != 0 ? 1 : 0) | ((cascade & 4) != 0 ? 2 : 0);
    out_port(0xA1, static_cast<std::uint8_t>(mask & ~bit));
    out_port(0x21, static_cast<std::uint8_t>(cascade & ~4));
  } else {
    const std::uint8_t mask = in_port(0x21);
    old_mask_bits_ = (mask & bit) != 0 ? 1 : 0;
    out_port(0x21, static_cast<std::uint8_t>(mask & ~bit));
  }
  running_ = true;

  program_dma();
  const std::uint32_t block = kHalfFrames * (format_ == SampleFormat::stereo16 ? 2 : 1) - 1;  // samples - 1
  if (dsp_major_ >= 4) {
    write_dsp(0x41);  // output rate
    write_dsp(static_cast<std::uint8_t>(rate_ >> 8));
    write_dsp(static_cast<std::uint8_t>(rate_));
    if (format_ == SampleFormat::stereo16) {
      write_dsp(0xB6);  // 16-bit, auto-initialised, FIFO on
      write_dsp(0x30);  // stereo, signed
    } else {
      write_dsp(0xC6);  // 8-bit, auto-initialised, FIFO on
      write_dsp(0x00);  // mono, unsigned
    }
    write_dsp(static_cast<std::uint8_t>(block));
    write_dsp(static_cast<std::uint8_t>(block >> 8));
  } else {
    write_dsp(0xD1);  // speaker on
    write_dsp(0x40);  // time constant
    write_dsp(time_constant());
    if (dsp_major_ >= 2) {
      write_dsp(0x48);  // block size
      write_dsp(static_cast<std::uint8_t>(block));
      write_dsp(static_cast<std::uint8_t>(block >> 8));
      write_dsp(0x1C);  // 8-bit auto-initialised output
    } else {
      write_dsp(0x14);  // 8-bit single-cycle output; the handler starts the next half
      write_dsp(static_cast<std::uint8_t>(block));
      write_dsp(static_cast<std::uint8_t>(block >> 8));
    }
  }
}

void SoundBlaster::close() {
  // Makes a second call, or one without start(), do nothing.
  if (!running_) return;
  running_ = false;
  const bool slave = settings_.irq >= 8;
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (settings_.irq & 7));
  // No more interrupts from the card, then silence it.
  if (slave) {
    out_port(0xA1, in_port(0xA1) | bit);
  } else {
    out_port(0x21, in_port(0x21) | bit);
  }
  // Keeps the handler from starting another half on DSP 1.x.
  sb_restart_length = 0;
  write_dsp(format_ == SampleFormat::stereo16 ? 0xD5 : 0xD0);  // pause DMA
  if (dsp_major_ < 4) write_dsp(0xD3);  // speaker off
  const DmaPorts p = dma_ports(dma_);
  out_port(p.mask, static_cast<std::uint8_t>((dma_ & 3) | 4));
  reset_dsp();
  // An interrupt that came in before the mask: acknowledged, never handled.
  in_port(settings_.port + 0xE);
  if (format_ == SampleFormat::stereo16) in_port(settings_.port + 0xF);
  // Done while the IRQ is still masked, so that no interrupt of the card meets a vector half
  // changed.
  set_vector(vector_, old_vector_segment_, old_vector_offset_);
  if (slave) {
    // The mask is read afresh and only our bit altered, which keeps changes made to other IRQs
    // since start().
    const std::uint8_t mask = in_port(0xA1);
    out_port(0xA1, static_cast<std::uint8_t>((old_mask_bits_ & 1) != 0 ? mask | bit : mask & ~bit));
    const std::uint8_t cascade = in_port(0x21);
    out_port(0x21, static_cast<std::uint8_t>((old_mask_bits_ & 2) != 0 ? cascade | 4 : cascade & ~4));
  } else {
    const std::uint8_t mask = in_port(0x21);
    out_port(0x21, static_cast<std::uint8_t>((old_mask_bits_ & 1) != 0 ? mask | bit : mask & ~bit));
  }
}

}  // namespace intro::platform::dos
