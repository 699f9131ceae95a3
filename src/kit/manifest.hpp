// The manifest: what introkit build reads and introkit dump writes.
//
// A TOML file that names the picture, five fonts, two scroll texts, the
// closing message and the settings by field name; every setting has the
// value of the block as built as its default. Keys that only a dump needs
// (initial values of run-time fields, work areas, reserved bytes, bytes after
// a text's CODE_END) are optional too, so a short manifest works.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/music.hpp"
#include "core/intro_data.hpp"
#include "kit/block_io.hpp"
#include "kit/front_end.hpp"

namespace intro::kit {

// How a key's value is written in the manifest.
enum class ValueKind : std::uint8_t {
  byte,    // integer 0 to 255
  word,    // integer 0 to 65535
  flag,    // true ("Y"), false ("N") or a byte value
  letter,  // a one-character string such as "D", or a byte value
  bytes,   // an array of byte values, as many as the field has
};

struct SettingKey {
  const char* name = "";
  const Field* shared = nullptr;        // a shared field ([settings]) ...
  const layout::Pair* pair = nullptr;   // ... or a scroller's ([scroller1], [scroller2])
  ValueKind kind = ValueKind::byte;
  std::uint32_t lo = 0;
  std::uint32_t hi = 255;
  bool always_dumped = true;            // false: written by dump only when not the default
  std::uint32_t multiple = 1;           // the value must be a multiple of this
};

// The [settings] keys, then the keys each [scrollerN] has besides text, tail,
// font and scroll_rows.
extern const std::array<SettingKey, 10> kSharedSettings;
extern const std::array<SettingKey, 15> kScrollerSettings;

class PictureMemo;

// The [raw] key of a field: its name, with "_1" or "_2" for a scroller's.
std::string raw_key(const Field& f);

struct BuildOptions {
  // Sources may lie outside the manifest's folder (absolute paths, "..",
  // links that lead out); off, a manifest reads only its own folder.
  bool allow_outside = false;
  // Where a build that runs again and again (watch, the studio) keeps its
  // last picture, so that an edit elsewhere does not decode it again
  // (picture_memo.hpp); null: decoded every time.
  PictureMemo* picture_memo = nullptr;
  // Asked about [music] once it is read and checked: why a program the
  // intro is exported as will not play it (kit::dos_music_refusal, for
  // INTRO.EXE), or empty. A reason is warned at the [music] line; null:
  // not asked (build and the player, which play it themselves).
  std::string (*music_refusal)(const audio::Music&) = nullptr;
  // Asked when music_refusal is not: what that program will make of it on a
  // slow PC (kit::dos_music_warning), warned at the [music] line; null: not asked.
  std::string (*music_warning)(const audio::Music&) = nullptr;
  // Who reads the warnings and errors: where they name a way out (an
  // option, the studio's box), it is this front end's.
  FrontEnd front_end = FrontEnd::command_line;
};

// What a build found out besides the block.
struct BuildNotes {
  // One "file:line:column: warning: ..." line for each thing that builds but
  // will not show as meant (source_warnings.hpp).
  std::vector<std::string> warnings;
  // The manifest and every file it names that was read, for introkit watch.
  std::vector<std::filesystem::path> inputs;
  // [music]: the module read and checked, with its settings. It travels
  // beside the block; the block itself has no room for it.
  std::optional<audio::Music> music;
  // [page] title; empty when the manifest has none.
  std::string page_title;
};

// The longest [page] title, in bytes of UTF-8.
inline constexpr std::size_t kMaxPageTitleBytes = 200;

// Builds the block that `manifest` describes and checks its limits. Throws
// SourceError (file, line and column where known) for anything refused; the
// inputs read so far are in `notes` then too.
std::unique_ptr<Block> build_block(const std::filesystem::path& manifest, const BuildOptions& options = {},
                                   BuildNotes* notes = nullptr);

// What a page calls the intro `manifest` describes, once built: its [page]
// title, else the name of the manifest's folder ("intro" at the root).
std::string intro_name(const std::filesystem::path& manifest, const BuildNotes& notes);

}  // namespace intro::kit
