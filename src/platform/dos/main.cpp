// INTRO.EXE: the engine on the real PC, with the block that block.S holds.
//
// Takes no arguments. The debug build (INTRO_DOS_PROBE, INTROD.EXE) plays on
// a ProbePc instead, which reads its options from the command tail.
#include "core/intro.hpp"
#include "frame/back_buffer.hpp"
#include "dos_pc.hpp"
#ifdef INTRO_DOS_PROBE
#include "probe_pc.hpp"
#endif

extern "C" std::uint8_t intro_block[];  // block.S, writable: the engine works on it in place

namespace {
intro::BackBuffer back_buffer;  // 64,000 bytes of .bss
}  // namespace

extern "C" int main() {
  // A local, not a global: a global would need a static constructor.
#ifdef INTRO_DOS_PROBE
  intro::platform::dos::ProbePc pc;
#else
  intro::platform::dos::DosPc pc;
#endif
  intro::Intro intro{intro::IntroData(intro::BlockSpan(intro_block, intro::kBlockBytes)), back_buffer, pc};
  intro::run_intro(intro);
  return 0;
}
