// The entry and exit transitions: palette fades and band wipes.
#pragma once

#include "core/intro.hpp"
#include "frame/back_buffer.hpp"

namespace intro {

// Entry transition when entry_mode is 1: the picture goes on screen while
// every colour is black, then every component rises by one per step to the
// picture palette. Counts fade_in_steps down in place (0 gives 256 steps).
void fade_in(Intro& intro);

// Exit transition when exit_mode is 1: from picture_palette (any rotation is
// dropped) every component falls by one per step. Counts fade_out_steps down.
void fade_out(Intro& intro);

// Entry transition for any other entry_mode: copies the picture onto the
// screen band by band, one band step per retrace, in three passes.
void wipe_in(Intro& intro);

// Exit transition for any other exit_mode: clears the screen to colour 0 in
// the same 75 band steps.
void wipe_out(Intro& intro);

}  // namespace intro
