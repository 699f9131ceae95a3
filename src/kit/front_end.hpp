// Who reads what the kit writes: a person at introkit's commands, or one in
// the studio page.
//
// The few sentences that say how to do something are chosen by it (a
// command or an option for the one; a button, a box or a file dropped onto
// the page for the other); everything else the kit writes and says is the
// same text for both. Used by new's starting point, dump's manifest, build's
// warnings and export --exe's refusals.
#pragma once

#include <string_view>

namespace intro::kit {

enum class FrontEnd { command_line, studio };

// What makes INTRO.EXE, as "INTRO.EXE (...) will not play this music" names it.
constexpr std::string_view exe_maker(FrontEnd front) {
  return front == FrontEnd::studio ? "the .EXE button" : "export --exe";
}

// How INTRO.EXE is made without the project's music, offered after why it
// will not play the module (kit::dos_music_refusal) as "..., or <this>".
constexpr std::string_view exe_without_music(FrontEnd front) {
  return front == FrontEnd::studio ? "tick \"no music in the .EXE\"" : "export with --no-music";
}

// What to do with a source that lies outside the manifest's folder.
constexpr std::string_view outside_way_out(FrontEnd front) {
  return front == FrontEnd::studio ? "add the file to the project and name it by its place there"
                                   : "--allow-outside reads it anyway";
}

}  // namespace intro::kit
