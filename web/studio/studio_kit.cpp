// The studio's side in WebAssembly: introkit's build, new, dump, exports and
// GIF writer, and the kit's sizes and defaults, called by the studio's
// modules (web/studio/kit.mjs).
//
// PLATFORM: a browser running this module (emscripten, MODULARIZE), its
//   files in emscripten's in-memory file system: the page writes a project's
//   sources under a folder, makes it the working folder and builds
//   "intro.toml", so that every message names a file as introkit does when
//   run in that folder.
// LIMITATIONS: one call at a time; each result lives until the next call of
//   the same kind.
// DEPENDENCIES: the kit (intro_kit_export and below), the simulated PC, the
//   GIF writer of introkit record, giflib, zlib (the Windows player is held
//   deflated).
//
// Everything here is a thin call into the native kit: the same sources give
// the same block, page and programs as introkit build, export --html,
// export --exe and export --win.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "audio/music.hpp"
#include "core/block_limits.hpp"
#include "data/builtin_block.hpp"
#include "kit/defaults.hpp"
#include "kit/dump.hpp"
#include "kit/export_exe.hpp"
#include "kit/export_html.hpp"
#include "kit/export_win.hpp"
#include "kit/manifest.hpp"
#include "kit/new_intro.hpp"
#include "kit/picture_memo.hpp"
#include "kit/project_limits.hpp"
#include "kit/source_error.hpp"
#include "platform/sim/headless.hpp"
#include "record/timing.hpp"
#include "record/writers.hpp"

#ifdef INTRO_STUDIO_WIN_PLAYER
namespace intro::studio {
extern const std::size_t win_player_deflated_size;
extern const std::uint8_t win_player_deflated[];
}  // namespace intro::studio
#endif

namespace {

namespace kit = intro::kit;
namespace sim = intro::platform::sim;

// Emscripten starts with a umask of 0777, which would leave every file the
// kit writes (dump, new, the GIF) unreadable; a shell's usual one instead.
const bool g_umask_set = (::umask(022), true);

// The last picture placed: a text or a setting edited does not decode it again.
kit::PictureMemo g_picture;

struct Built {
  std::unique_ptr<kit::Block> block;   // the last block built; kept while a later build fails
  std::vector<std::string> messages;   // of the last build: its error first, then its warnings
  std::vector<std::string> inputs;     // the files the last build read
  std::string name;                    // what the page calls the intro (introkit's [page] title or folder)
  std::optional<intro::audio::Music> music;  // [music] of the last block built
};
Built g_built;
std::vector<std::uint8_t> g_output;  // the last export
std::string g_error;                 // why the last export, new or dump failed

// The kit's sizes, bounds and defaults as the page needs them, as JSON: the
// page copies none of them. Made once, on the first call.
void json_key(std::string& out, const char* name) {
  out += '"';
  out += name;
  out += "\":";
}

// One manifest key of the block as built: its default, its range and step.
void json_setting(std::string& out, const kit::SettingKey& key, intro::ConstIntroData d, const intro::Field& f) {
  json_key(out, key.name);
  out += "{\"default\":";
  switch (key.kind) {
    case kit::ValueKind::flag: out += d.byte(f) == 'Y' ? "true" : "false"; break;
    case kit::ValueKind::letter: out += std::string("\"") + static_cast<char>(d.byte(f)) + '"'; break;
    case kit::ValueKind::bytes: {
      out += '[';
      for (std::size_t i = 0; i < f.bytes; ++i) out += (i ? "," : "") + std::to_string(d.bytes()[f.offset + i]);
      out += ']';
      break;
    }
    case kit::ValueKind::word: out += std::to_string(d.word(f)); break;
    case kit::ValueKind::byte: out += std::to_string(d.byte(f)); break;
  }
  out += ",\"min\":" + std::to_string(key.lo) + ",\"max\":" + std::to_string(key.hi) +
         ",\"multiple\":" + std::to_string(key.multiple) + "}";
}

std::string make_facts() {
  kit::Block block;
  kit::apply_built_defaults(intro::IntroData(block));
  const intro::ConstIntroData d(block);
  std::string out = "{\"blockBytes\":" + std::to_string(intro::kBlockBytes) +
                    ",\"messageBytes\":" + std::to_string(intro::kExitMessageBytes) +
                    ",\"rowBytes\":" + std::to_string(intro::limits::kRowStep);
  // What each kind of source may hold, as introkit reads it; a project as
  // introkit studio sends one, a .zip of one.
  out += ",\"limits\":{\"manifest\":" + std::to_string(kit::kMaxManifestBytes) +
         ",\"text\":" + std::to_string(kit::kMaxTextFileBytes) +
         ",\"tail\":" + std::to_string(intro::kTextBytes - 1) +
         ",\"picture\":" + std::to_string(kit::kMaxPictureFileBytes) +
         ",\"font\":" + std::to_string(kit::kMaxFontFileBytes) +
         ",\"module\":" + std::to_string(intro::audio::kMaxModuleBytes) +
         ",\"block\":" + std::to_string(intro::kBlockBytes) +
         ",\"other\":" + std::to_string(kit::kMaxPictureFileBytes) +
         ",\"zip\":" + std::to_string(kit::kMaxProjectZipBytes) + ",\"project\":" + std::to_string(kit::kMaxProjectBytes) +
         ",\"files\":" + std::to_string(kit::kMaxProjectFiles) + "}";
  out += ",\"keys\":{\"settings\":{";
  bool first = true;
  for (const kit::SettingKey& key : kit::kSharedSettings) {
    if (!first) out += ',';
    first = false;
    json_setting(out, key, d, *key.shared);
  }
  out += '}';
  for (const intro::Scroller n : intro::kScrollers) {
    out += ",\"scroller" + std::to_string(n.number()) + "\":{";
    for (const kit::SettingKey& key : kit::kScrollerSettings) {
      json_setting(out, key, d, intro::IntroData::pick(*key.pair, n));
      out += ',';
    }
    json_key(out, "font");
    out += "{\"default\":" + std::to_string(d.font_offset(n) / intro::kFontBytes + 1) + ",\"min\":1,\"max\":5,\"multiple\":1}}";
  }
  return out + "}}";
}

// intro_player.exe, inflated the first time it is asked for; empty when
// this page was made without it.
const std::vector<std::uint8_t>& win_player() {
  static const std::vector<std::uint8_t> player = [] {
    std::vector<std::uint8_t> out;
#ifdef INTRO_STUDIO_WIN_PLAYER
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return out;
    z.next_in = const_cast<Bytef*>(intro::studio::win_player_deflated);
    z.avail_in = static_cast<uInt>(intro::studio::win_player_deflated_size);
    int ret = Z_OK;
    while (ret == Z_OK) {
      const std::size_t done = out.size();
      out.resize(done + (1u << 20));
      z.next_out = out.data() + done;
      z.avail_out = 1u << 20;
      ret = inflate(&z, Z_NO_FLUSH);
      out.resize(out.size() - z.avail_out);
    }
    inflateEnd(&z);
    if (ret != Z_STREAM_END) out.clear();
#endif
    return out;
  }();
  return player;
}

int fail(const std::string& why) {
  g_error = why;
  g_output.clear();
  return 1;
}

}  // namespace

extern "C" {

// The kit's sizes, bounds and defaults (make_facts), for the page's controls and checks.
EMSCRIPTEN_KEEPALIVE const char* studio_facts() {
  static const std::string facts = make_facts();
  return facts.c_str();
}

// Builds `manifest` as introkit build does. Returns 0 when built (the block
// is then studio_block's), 1 when refused: the block stays the last one
// built, and message 0 says why.
EMSCRIPTEN_KEEPALIVE int studio_build(const char* manifest) {
  g_built.messages.clear();
  g_built.inputs.clear();
  kit::BuildNotes notes;
  int code = 0;
  try {
    std::unique_ptr<kit::Block> block = kit::build_block(
        manifest,
        {.picture_memo = &g_picture, .music_refusal = &kit::dos_music_refusal, .front_end = kit::FrontEnd::studio},
        &notes);
    g_built.messages = notes.warnings;
    g_built.block = std::move(block);
    g_built.music = std::move(notes.music);
    // Named as introkit names it once the project's .zip is unpacked: its folder is "intro".
    g_built.name = notes.page_title.empty() ? "intro" : notes.page_title;
  } catch (const kit::SourceError& e) {
    g_built.messages.insert(g_built.messages.begin(), e.what());
    code = 1;
  } catch (const std::exception& e) {
    g_built.messages.insert(g_built.messages.begin(), std::string(manifest) + ": " + e.what());
    code = 1;
  }
  for (const auto& p : notes.inputs) g_built.inputs.push_back(p.string());
  return code;
}

// How many pictures the builds decoded and placed, rather than took from the memo.
EMSCRIPTEN_KEEPALIVE int studio_pictures_placed() { return g_picture.placed(); }

EMSCRIPTEN_KEEPALIVE int studio_messages() { return static_cast<int>(g_built.messages.size()); }
EMSCRIPTEN_KEEPALIVE const char* studio_message(int i) {
  return i >= 0 && static_cast<std::size_t>(i) < g_built.messages.size() ? g_built.messages[i].c_str() : "";
}
EMSCRIPTEN_KEEPALIVE int studio_inputs() { return static_cast<int>(g_built.inputs.size()); }
EMSCRIPTEN_KEEPALIVE const char* studio_input(int i) {
  return i >= 0 && static_cast<std::size_t>(i) < g_built.inputs.size() ? g_built.inputs[i].c_str() : "";
}

// What the page calls the intro of the last good build (introkit's [page] title or folder).
EMSCRIPTEN_KEEPALIVE const char* studio_name() { return g_built.name.c_str(); }

// The last block built, or null before the first.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* studio_block() { return g_built.block ? g_built.block->data() : nullptr; }

// The last export's bytes, and why one failed.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* studio_output() { return g_output.data(); }
EMSCRIPTEN_KEEPALIVE std::uint32_t studio_output_size() { return static_cast<std::uint32_t>(g_output.size()); }
EMSCRIPTEN_KEEPALIVE const char* studio_error() { return g_error.c_str(); }

// The page template (export --html without a block), for the preview.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* studio_page_template() { return kit::web_page_template().data(); }
EMSCRIPTEN_KEEPALIVE std::uint32_t studio_page_template_size() {
  return static_cast<std::uint32_t>(kit::web_page_template().size());
}

// The last block and its music as introkit export --html writes them.
EMSCRIPTEN_KEEPALIVE int studio_export_html() {
  if (!g_built.block) return fail("nothing built yet");
  const kit::HtmlExport made = kit::make_html_export(*g_built.block, g_built.name, g_built.music ? &*g_built.music : nullptr);
  if (!made.page) return fail(made.error);
  g_output.assign(made.page->begin(), made.page->end());
  g_error = made.note;
  return 0;
}

// [music] of the last block built, for the preview: the module's bytes
// (null and 0 without music), its volume, loop and start order (-1: the
// song's own start).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* studio_music() { return g_built.music ? g_built.music->module.data() : nullptr; }
EMSCRIPTEN_KEEPALIVE std::uint32_t studio_music_size() {
  return g_built.music ? static_cast<std::uint32_t>(g_built.music->module.size()) : 0;
}
EMSCRIPTEN_KEEPALIVE int studio_music_volume() { return g_built.music ? static_cast<int>(g_built.music->volume) : 0; }
EMSCRIPTEN_KEEPALIVE int studio_music_loop() { return g_built.music && g_built.music->loop ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int studio_music_start_order() {
  return g_built.music && g_built.music->start_order ? static_cast<int>(*g_built.music->start_order) : -1;
}

// The last block as introkit export --exe writes it: with its music, or
// without (`with_music` 0, the page's "no music in the .EXE") as export
// --exe --no-music does. A module it will not play is refused with that
// box named as the way out.
EMSCRIPTEN_KEEPALIVE int studio_export_exe(int with_music) {
  if (!g_built.block) return fail("nothing built yet");
  const auto exe = kit::dos_exe_template();
  if (exe.empty()) return fail("this page was built without the DOS build, so it has no INTRO.EXE");
  const intro::audio::Music* music = with_music != 0 && g_built.music ? &*g_built.music : nullptr;
  kit::MadeExe made = kit::make_exe(exe, *g_built.block, music, kit::FrontEnd::studio);
  // A module the program cannot take is the music's fault, not INTRO.EXE's.
  if (made.bytes.empty() && music != nullptr && kit::make_exe(exe, *g_built.block).error.empty()) return fail(made.error);
  if (made.bytes.empty()) return fail("the built-in INTRO.EXE: " + made.error);
  g_output = std::move(made.bytes);
  g_error.clear();
  return 0;
}

// The last block as introkit export --win writes it: with its music, or
// without (`with_music` 0) as export --win --no-music does.
EMSCRIPTEN_KEEPALIVE int studio_export_win(int with_music) {
  if (!g_built.block) return fail("nothing built yet");
  const std::vector<std::uint8_t>& player = win_player();
  if (player.empty()) {
    return fail("this page was made without the Windows player (a build with mingw-w64 and tools/win_libs.sh has it)");
  }
  const intro::audio::Music* music = with_music != 0 && g_built.music ? &*g_built.music : nullptr;
  kit::WinExport made = kit::make_win_export(player, *g_built.block, music, kit::FrontEnd::studio);
  if (made.bytes.empty()) return fail(made.error);
  g_output = std::move(made.bytes);
  g_error.clear();
  return 0;
}

// The last block as introkit record -o OUT.gif --key-at KEY_AT --size
// WIDTHxHEIGHT writes it, through `path` in the in-memory files.
EMSCRIPTEN_KEEPALIVE int studio_gif(const char* path, std::uint32_t key_at, int width, int height) {
  if (!g_built.block) return fail("nothing built yet");
  const std::uint32_t rate = intro::record::kDefaultGifRate;
  struct Counter final : sim::SnapshotSink {
    std::uint32_t snapshots = 0;
    void on_snapshot(const sim::Snapshot&) override { ++snapshots; }
  } counter;
  sim::run_headless(*g_built.block, key_at, {&counter});
  intro::record::Recording recording;
  recording.snapshots = counter.snapshots;
  recording.size = {width, height};
  auto writer = intro::record::make_gif_writer(path, recording, rate);
  if (!writer->error().empty()) return fail(writer->error());
  struct Feed final : sim::SnapshotSink {
    explicit Feed(intro::record::FrameWriter& w) : writer(w) {}
    intro::record::FrameWriter& writer;
    bool ok = true;
    void on_snapshot(const sim::Snapshot& s) override { ok = ok && writer.add(s); }
  } feed(*writer);
  sim::run_headless(*g_built.block, key_at, {&feed});
  if (!feed.ok || !writer->finish()) return fail(writer->error());
  g_error.clear();
  return 0;
}

// introkit new's starting point, written into `dir`, its comments saying
// what to do in the studio.
EMSCRIPTEN_KEEPALIVE int studio_new(const char* dir) {
  try {
    kit::write_new_intro(dir, {}, kit::FrontEnd::studio);
  } catch (const kit::SourceError& e) {
    return fail(e.what());
  }
  return 0;
}

// The built-in intro's sources, as introkit dump writes them, into `dir`,
// their comments saying what to do in the studio.
EMSCRIPTEN_KEEPALIVE int studio_dump_builtin(const char* dir) {
  try {
    kit::Block block;
    const auto builtin = intro::data::builtin();
    std::copy(builtin.begin(), builtin.end(), block.begin());
    kit::dump_block(block, dir, false, kit::FrontEnd::studio);
  } catch (const kit::SourceError& e) {
    return fail(e.what());
  }
  return 0;
}

}  // extern "C"
