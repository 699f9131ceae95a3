// What every routine works on: the data block, the back buffer and the PC.
//
// On DOS these are the program's globals; here they travel together in
// one Intro so that several intros (tests, recorders) can run side by side.
#pragma once

#include "core/intro_data.hpp"
#include "core/pc.hpp"

namespace intro {

struct BackBuffer;  // frame/back_buffer.hpp

struct Intro {
  IntroData data;
  BackBuffer& back_buffer;
  Pc& pc;
};

// The whole run: start-up, entry transition, frame loop until a keystroke,
// exit transition, text mode, closing message, terminate(0). Returns only on a
// hosted backend, right after terminate.
void run_intro(Intro& intro);

// Restores the 37 scrambled bytes of exit_message in place: each is stored as
// (character + kExitMessageKey) mod 256.
void reveal_exit_message(Intro& intro);

// The scrambling constant. Every block made anywhere must play here, so it is
// part of the format and never changes.
inline constexpr std::uint8_t kExitMessageKey = 0x4B;

}  // namespace intro
