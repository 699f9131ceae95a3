// introkit new's starting point: a manifest whose comments explain every
// setting, a picture, one font and two texts, which build and play as they
// are; the picture, the font and the music may be one's own.
#pragma once

#include <filesystem>
#include <string>

#include "kit/front_end.hpp"

namespace intro::kit {

// One's own picture, font and music for the starting point; empty: the
// starter's (no music: a commented [music] that says how).
struct NewIntro {
  std::filesystem::path picture;
  std::filesystem::path font;
  std::filesystem::path music;
};

// Writes the starting point into `dir` (created; refused unless missing or
// empty), with `own`'s picture, font and music copied in when given; its
// comments say what to do the way `front` does it (introkit's commands, or
// the studio's preview, buttons and drops). Throws SourceError naming what
// could not be read or written; nothing is written when the picture, the
// font or the music is refused.
void write_new_intro(const std::filesystem::path& dir, const NewIntro& own = {},
                     FrontEnd front = FrontEnd::command_line);

// The commented [music] section of a manifest that has none (new's and
// dump's): every key, its range and default, as comments, and how a module
// comes in, as `front` does it.
std::string commented_music_section(FrontEnd front = FrontEnd::command_line);

}  // namespace intro::kit
