// INTRO.EXE: the engine on the real PC, with the block that block.S holds and
// the module that introkit may have appended (link.ld), played on a Sound
// Blaster when BLASTER names one.
//
// Takes no arguments: with any, it prints one line of usage and exits 0. The
// debug build (INTRO_DOS_PROBE, INTROD.EXE) plays on a ProbePc instead, which
// reads its options from the command tail.
#include <new>

#include "audio/mod_player.hpp"
#include "core/intro.hpp"
#include "frame/back_buffer.hpp"
#include "platform/dos/bios.hpp"
#include "platform/dos/dos_music.hpp"
#include "platform/dos/dos_pc.hpp"
#include "platform/dos/exe_layout.hpp"
#include "transitions/exit_length.hpp"
#ifdef INTRO_DOS_PROBE
#include "platform/dos/probe_pc.hpp"
#endif

extern "C" std::uint8_t intro_block[];  // block.S, writable: the engine works on it in place
extern "C" const std::uint8_t intro_module_record[intro::platform::dos::exe::kModuleRecordBytes];  // block.S
extern "C" std::uint8_t __module_start[];               // link.ld: where start-up moved the module

namespace {

intro::BackBuffer back_buffer;  // 64,000 bytes of .bss
intro::platform::dos::DosMusic music;
// The module player's room, in .bss: its defaults are set by constructing it
// there at start-up (a global would put its whole state into the file).
alignas(8) unsigned char player_room[sizeof(intro::audio::ModPlayer)];
char blaster[64];

// What introkit noted of the appended module in its record.
intro::platform::dos::DosMusic::Tune appended_tune() {
  namespace exe = intro::platform::dos::exe;
  const std::span<const std::uint8_t> record(intro_module_record);
  intro::platform::dos::DosMusic::Tune tune;
  tune.module = {__module_start, exe::read(record, exe::module_bytes)};
  tune.volume = exe::read(record, exe::module_volume);
  tune.loop = exe::read(record, exe::module_loop) != 0;
  const std::uint32_t start_order = exe::read(record, exe::module_start_order);
  tune.start_order = start_order == 0xFF ? 0 : start_order;
  return tune;
}

#ifndef INTRO_DOS_PROBE
// Anything but spaces in the command tail (PSP:80h, its length first).
bool has_arguments() {
  using intro::platform::dos::dos_psp_segment;
  using intro::platform::dos::far_read8;
  const std::uint8_t n = far_read8(dos_psp_segment, 0x80);
  for (std::uint16_t i = 0; i < n && i < 127; ++i) {
    const std::uint8_t c = far_read8(dos_psp_segment, static_cast<std::uint16_t>(0x81 + i));
    if (c != ' ' && c != '\t' && c != '\r') return true;
  }
  return false;
}
#endif

}  // namespace

extern "C" int main() {
  namespace dos = intro::platform::dos;
#ifdef INTRO_DOS_PROBE
  dos::ProbePc pc;  // a local, not a global: a global would need a static constructor
#else
  if (has_arguments()) {
    dos::dos_print_dollar("Usage: run this program without arguments: it plays its intro, any key ends it.\r\n$");
    return 0;
  }
  dos::DosPc pc;
#endif
  const intro::IntroData data(intro::BlockSpan(intro_block, intro::kBlockBytes));
  // How long the exit lasts, read before the engine counts its steps down.
  const std::uint32_t exit_refreshes = intro::exit_refreshes(data);
  const std::int32_t blaster_bytes = dos::dos_environment("BLASTER", blaster, sizeof blaster);
  const dos::DosMusic::Tune tune = appended_tune();
  // An S3M's or XM's samples made what the mixer reads, once, where they lie.
  intro::audio::prepare_module({__module_start, tune.module.size()});
  intro::audio::ModPlayer* const player = ::new (static_cast<void*>(player_room)) intro::audio::ModPlayer();
#ifdef INTRO_DOS_PROBE
  pc.measure_mixer(tune.module, *player);
#endif
  music.prepare(tune, exit_refreshes,
                std::span<const char>(blaster, blaster_bytes < 0 ? 0u : static_cast<std::uint32_t>(blaster_bytes)), *player);
  pc.set_music(&music);
  intro::Intro intro{data, back_buffer, pc};
  intro::run_intro(intro);
  return 0;
}
