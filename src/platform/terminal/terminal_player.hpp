// The terminal player: the intro drawn with half-block characters in a terminal.
//
// PLATFORM: a POSIX terminal on stdout (keys from stdin, or /dev/tty when
//   stdin is redirected) with 24-bit colour, or 256 colours when COLORTERM
//   does not say "truecolor" or "24bit".
// LIMITATIONS: as sharp as the terminal has cells (two pixels a cell); the
//   pace is the wall clock's, so a refresh that cannot be written in time is
//   skipped, never queued; the closing message is printed as plain text in
//   the terminal's own colours, not in an 80 x 25 text screen; the
//   half-block character needs a terminal that shows UTF-8.
// DEPENDENCIES: POSIX (termios, ioctl, signals); the simulated PC.
//
// The engine runs on the simulated PC, exactly as headless; the player only
// watches its snapshots. At refresh n it sleeps until start + n / 70.086 s,
// draws the cells that changed since the last drawn refresh (once the
// terminal has taken the one before whole; else the refresh is skipped),
// and reads the keys typed so far, which the simulated keyboard gets as
// waiting from refresh n on. So the terminal shows the headless timeline,
// refresh for refresh, as fast as the terminal can follow.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "audio/music.hpp"
#include "core/intro_data.hpp"

namespace intro::platform::terminal {

// True when stdout is a terminal that can show the intro (TERM is not "dumb").
bool terminal_available();

// Plays `block` in the terminal and prints the closing message; returns the
// exit code: the intro's own, 1 when stdout is not a terminal or the terminal
// fails. Ctrl+C ends the show at once with exit code 130 (the engine runs
// its exit unseen, and the closing message is not printed); Ctrl+Z stops it
// as SIGTSTP does; SIGINT, SIGTERM, SIGHUP and SIGQUIT end it with their
// default action. The terminal is
// given back as it was in every case. The show is seen from refresh `from`
// on; the refreshes before it run unseen at full speed.
// `music`, if not null, plays along on SDL's audio device (platform/sound/sound_device.hpp).
int play_in_terminal(std::span<const std::uint8_t, kBlockBytes> block, std::uint32_t from = 0,
                     const audio::Music* music = nullptr);

}  // namespace intro::platform::terminal
