// introkit new's and the studio's starting point: the manifest, the sunset
// picture, the font and the texts, and one's own picture, font and music
// copied in.
#include "kit/new_intro.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cp437.hpp"
#include "audio/music.hpp"
#include "audio/music_render.hpp"
#include "base/output_file.hpp"
#include "kit/builtin_fonts.hpp"
#include "kit/fonts.hpp"
#include "kit/images.hpp"
#include "kit/palette_plan.hpp"
#include "kit/picture_load.hpp"
#include "kit/source_error.hpp"

namespace intro::kit {
namespace {

// The sentences of the starting point that say how to do something: with
// introkit's commands, or in the studio page. Each fills the marker of its
// name in the one text below; the rest is the same for both.
struct Words {
  const char* opening;          // @OPENING@: how to play and share it, where its files go
  const char* picture_how;      // @PICTURE_HOW@: how one's own picture comes in
  const char* fades_told;       // @FADES_TOLD@: what tells when the fade counts do not fit
  const char* font_how;         // @FONT_HOW@: how a console font comes in
  const char* glyphs_told;      // @GLYPHS_TOLD@: what tells of characters a font lacks
  const char* music_how;        // @MUSIC_HOW@: how a module comes in, and how to hear it
  const char* music_told;       // @MUSIC_TOLD@: what tells when INTRO.EXE will not play it
  // Continues a comment line that own_music has begun, so it starts in mid-sentence, puts "# "
  // before each further line and ends with a line break.
  const char* own_music_heard;  // how one's own module is heard, and what tells (@FILE@: its name)
};

// The line breaks in these texts are part of the contract with the templates. picture_how and
// fades_told end with one because a key follows their marker directly and would otherwise become
// part of the comment; font_how has none at its end because the sentence's full stop follows.
constexpr Words kCommandLineWords{
    .opening = R"(# An intro of your own. Play it, share it:
#   introkit watch intro.toml                        plays it, and again after every save
#   intro intro.toml                                 plays it once
#   introkit record intro.toml -o my.mp4 --seconds 30    a video (960 x 720), or -o my.gif
#   introkit export --html my.html intro.toml         one web page; --exe MY.EXE for DOS
# Paths are relative to this file and stay inside its folder (a file from
# elsewhere: copy it here, or give --allow-outside to the command). Every key
# is optional (introkit.md, installed with introkit's documentation).
)",
    .picture_how = R"(# Your picture: PNG, JPEG, GIF or PCX. Put your photo beside this file and
# name it here, e.g. file = "photo.jpg".
)",
    .fades_told = "# introkit check tells when the counts do not fit your picture.\n",
    .font_how = " (copy one into fonts/, or give --allow-outside to read\n# it there)",
    .glyphs_told = "build warns about each one your texts use.",
    .music_how = R"(Put it
# beside this file and take the # off these lines (introkit new --music
# FILE does both). Hear it alone: introkit play-music tune.mod
)",
    .music_told = "# introkit check says when INTRO.EXE (export --exe) will not play the module, and why.\n",
    .own_music_heard = "Hear it alone: introkit play-music @FILE@\n"
                       "# introkit check says when INTRO.EXE (export --exe) will not play it, and why.\n",
};

// Must keep the same starts, ends and "# " prefixes as the command line's words, since both sets
// fill the same templates.
constexpr Words kStudioWords{
    .opening = R"(# An intro of your own. The preview plays it, and again after every change;
# the buttons at the top give it to share: page (one web page), .EXE (for
# DOS), GIF and WebM (videos), block, and .zip (the project, to open here
# again or to build with introkit). Paths are relative to this file and name
# the project's own files: drop a file onto the page (or "add files...") to
# bring one in. Every key is optional; the controls beside the preview set
# many of them.
)",
    .picture_how = R"(# Your picture: PNG, JPEG, GIF or PCX. Drop your photo onto the page and it
# is named here, e.g. file = "photo.jpg".
)",
    .fades_told = "# A warning beside the editor tells when the counts do not fit your picture.\n",
    .font_how = " (one dropped onto the page\n# becomes font 1)",
    .glyphs_told = "a warning names each one your texts use.",
    .music_how = R"(Drop it
# onto the page: it joins the project and [music] names it. The preview
# plays it; the preview's sound button turns it on.
)",
    .music_told = "# A warning at [music] says when INTRO.EXE (the .EXE button) will not play the\n"
                  "# module, and why.\n",
    .own_music_heard = "The preview plays it; the preview's\n"
                       "# sound button turns it on. A warning at [music] says when INTRO.EXE (the\n"
                       "# .EXE button) will not play it, and why.\n",
};

// Any front end other than the studio gets the command line's words. The reference is to a
// constant, so it stays valid.
const Words& words_for(FrontEnd front) { return front == FrontEnd::studio ? kStudioWords : kCommandLineWords; }

// `text` with each marker of `fills`, given in the order they stand in it,
// replaced by its words; each is looked for after the one before, so that
// a file's name that holds a marker's letters stays as it is.
std::string filled(std::string text, std::initializer_list<std::pair<std::string_view, std::string_view>> fills) {
  // Everything before this position is finished. A marker that stands before it is no longer
  // found, so fills given in the wrong order leave a marker in the text.
  std::size_t from = 0;
  for (const auto& [marker, words] : fills) {
    const std::size_t at = text.find(marker, from);
    // A marker that does not occur is skipped without an error, and the search for the next one
    // starts from the same place.
    if (at == std::string::npos) continue;
    text.replace(at, marker.size(), words);
    // Steps over the inserted words, so markers inside them are not filled; a section with markers
    // of its own must be filled before it is passed in.
    from = at + words.size();
  }
  return text;
}

// The numbers here depend on one another and on the texts. The picture keeps to entries 0 to 159,
// the ramps fill 160 to 191 and the cycle 192 to 255; row_colours and the {colours} codes in
// kText2 point into those ranges. Window parts add up to 320 (40 + 240 + 40), and bounce limits
// are rows times 320, so 38400 is row 120. Markers must be filled in the order they stand.
constexpr const char* kManifest = R"(@OPENING@
[picture]
@PICTURE_HOW@file = @PICTURE@
# A picture of another size is cut to the monitor's 4:3 around its middle
# and scaled to 320 x 200.
fit = "cover"
# The palette entries the picture may use: it is quantised into these 160
# colours, so that 160 to 255 stay free for the texts and the cycling below.
colours = "0-159"
# Floyd-Steinberg dithering: smoother gradients for photos, a fine grain.
dither = true
# Entry 0 stays black (keep_black, on for a quantised picture), so that a
# wipe opens and closes on black; keep_black = false gives it to the picture.

[palette]
# The entries the picture leaves free, filled with gradients: each colour
# "#rrggbb" or a CSS name such as "gold" or "navy".
# The lower scroller's 16 rows use 160-175 (top row first), the upper's 176-191.
ramp = [
  { from = 160, to = 175, colours = ["#fff070", "#ffb000", "#ff3000"] },
  { from = 176, to = 191, colours = ["#ffffff", "#a0e8ff"] },
]
# The entries that rotate by one step every refresh (70 a second). Text whose
# row colours lie here shimmers; texts/scroller2.txt switches to them.
cycle = { from = 192, to = 255, colours = ["#ff0060", "#ffe000", "#00ff80", "#0080ff", "#ff0060"] }

[message]
# Printed when the intro ends: at most 37 characters.
text = "Thanks for watching!"

@FONTS@
[settings]
# A fade step takes one refresh and moves every colour component (red,
# green, blue, each 0 to 63) one unit towards its goal: the fade-in raises
# each to the picture's value, the fade-out lowers each to 0. 63 steps bring
# any picture fully in or out; with fewer, colours brighter than the count
# stay dim for the whole show (fade in) or are still lit when the text
# screen comes (fade out); with more, the extra steps change nothing and
# hold the last look. 64 as here: 0.91 s each way. 0 means 256.
@FADES_TOLD@fade_in_steps = 64
fade_out_steps = 64
# 1: the fade; any other value: the wipe instead, which draws (or clears)
# the screen in three passes down its 25 bands of 8 rows, one band step a
# refresh: 75 refreshes, 1.07 s, with the palette untouched.
entry_mode = 1
exit_mode = 1

[scroller1]
# The upper scroller: a narrow window near the top.
enabled = true
text = "texts/scroller1.txt"
font = 1                                     # 1 to 5
row_colours = [176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191]
window_left = 40                             # pixels left of the window; the three add up to 320
window_width = 240
window_right = 40
top_min = 1600                               # the bounce, in bytes of screen: row x 320 (rows 5 to 40)
top_max = 12800
direction = "D"                              # starts going down ("U" up, "S" stands)
vertical_step = 320                          # rows per step x 320
speed_index = 1                              # 0 to 3: speed_table's 0, 2, 4 or 8 pixels a refresh

[scroller2]
# The lower scroller: nearly the full width, bouncing over the lower half.
enabled = true
text = "texts/scroller2.txt"
font = 2
row_colours = [160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175]
# row_colours = "auto" picks the ramp that stands out most where the strip goes.
window_left = 8
window_width = 304
window_right = 8
top_min = 38400                              # rows 120 to 176
top_max = 56320
direction = "U"
vertical_step = 320
speed_index = 2

@MUSIC@)";

// Every line stays a comment after filling, so the manifest has no [music] table until someone
// uncomments it. The words for @MUSIC_HOW@ must end with a line break, or "# [music]" would run on
// from their last line.
constexpr const char* kMusicComment = R"(# Music: a tracker module (MOD, S3M, XM or IT) that plays with the show,
# fades out with the exit and is silent from the text screen on. @MUSIC_HOW@# [music]
# file = "tune.mod"    # the module, relative to this file
# volume = 80          # 0 to 100, default 100: every sample times volume / 100
# loop = true          # default true: the song starts again after its end; false: silence after it
# start_order = 0      # optional: the order (entry of the song's pattern list) it starts from;
#                      # default: the song's own start
@MUSIC_TOLD@)";

// [music] for one's own module, named by `file` (a TOML string).
std::string own_music(const std::string& file, const Words& words) {
  // `file` comes already quoted from toml_string and goes in as it is, both in the comment and as
  // the key's value. Because toml_string refuses control characters, a name cannot break out of
  // its comment line.
  return "# Music: your module, which plays with the show, fades out with the exit and is\n"
         "# silent from the text screen on. " + filled(words.own_music_heard, {{"@FILE@", file}}) +
         "[music]\nfile = " + file + "\n"
         "volume = 100        # 0 to 100: every sample times volume / 100\n"
         "loop = true         # the song starts again after its end; false: silence after it\n"
         "# start_order = 0   # the order (entry of the song's pattern list) it starts from; default: its own start\n";
}

// The line break in the middle reads as one space, and the one at the end is dropped by
// parse_markup.
constexpr const char* kText1 =
    "     Hello from the upper scroller!     Edit texts/scroller1.txt, save, and watch it change.\n"
    "{slower}Slower...{faster} and faster again.     \n";

// The first {colours} runs from 192 to 252 in steps of 4, 16 entries spread over the cycled range,
// which is why those letters shimmer; the second goes back to the still ramp at 160 to 175. The
// doubled braces near the end show the codes as text instead of running them.
constexpr const char* kText2 =
    "*** WELCOME TO MY INTRO ***     Put your picture in intro.toml, write your words here,\n"
    "{colours 192 196 200 204 208 212 216 220 224 228 232 236 240 244 248 252}and these letters "
    "shimmer in the cycled colours,\n"
    "{colours 160 161 162 163 164 165 166 167 168 169 170 171 172 173 174 175}{font 4}or lean in italics,"
    "{font 2} or change font.     Codes go in braces: {{faster}}, {{slower}}, {{font 3}}, {{colours ...}}.     \n";

// A sunset over the sea, quantised like a photo would be.
std::vector<std::uint8_t> make_picture() {
  RgbImage rgb{320, 200, std::vector<std::uint8_t>(320 * 200 * 3)};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      double r, g, b;
      // 320 x 200 on a 4:3 screen has pixels 1.2 times as tall as they are wide. Dividing by 1.2
      // widens the disc to about 41 pixels each side against 34 rows, so the sun looks round.
      const double dx = (x - 160) / 1.2;
      // The centre is at row 118, just above the horizon at row 120, so only the upper part of the
      // disc is drawn and the sun appears to be setting.
      const double dy = y - 118;
      const double sun = std::sqrt(dx * dx + dy * dy);
      if (y < 120) {
        // 0 at the top of the sky and almost 1 at the horizon: red climbs from 30 to nearly 250
        // while blue falls from 90 towards 50.
        const double t = y / 120.0;
        r = 30 + 220 * t;
        g = 10 + 110 * t * t;
        b = 90 - 40 * t;
        if (sun < 34) {
          r = 255;
          // Green falls from 200 at the centre to about 132 at the rim, which turns the yellow
          // towards orange.
          g = 200 - sun * 2;
          b = 60;
        }
      } else {
        const double t = (y - 120) / 80.0;
        r = 40 - 30 * t;
        g = 20 + 10 * t;
        b = 70 + 40 * t;
        // The sun's reflection: brightness falls off sideways from the middle column, over a width
        // that grows from 18 at the horizon to nearly 58 at the bottom. The sine varies it between
        // 0.2 and 1.0 from row to row, which looks like ripples.
        const double glow = std::exp(-std::abs(dx) / (18 + 40 * t)) * (0.6 + 0.4 * std::sin(y * 1.7 + x * 0.05));
        r += 200 * glow;
        g += 110 * glow;
        b += 30 * glow;
      }
      std::uint8_t* p = rgb.rgb.data() + (static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)) * 3;
      // Converting a double outside the range of uint8_t is undefined, so the clamp has to come
      // before the cast if the formulas above are changed.
      p[0] = static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
      p[1] = static_cast<std::uint8_t>(std::clamp(g, 0.0, 255.0));
      p[2] = static_cast<std::uint8_t>(std::clamp(b, 0.0, 255.0));
    }
  }
  // The 160 matches colours = "0-159" in kManifest; change them together.
  const Quantised q = quantise(rgb, 160, true);
  IndexedImage image;
  image.width = 320;
  image.height = 200;
  image.pixels = q.pixels;
  image.palette_entries = static_cast<int>(q.colours.size());
  for (std::size_t i = 0; i < q.colours.size(); ++i) {
    for (std::size_t c = 0; c < 3; ++c) image.palette[i * 3 + c] = q.colours[i][c];
  }
  return encode_png(image);
}

// Font 1 the starter's own font, 2 to 5 the built-in intro's.
constexpr const char* kStarterFonts = R"(# Font 1; fonts 2 to 5 are the built-in intro's (bold, outline, italic,
# shadow). Add up to four more [[fonts]] entries to choose them yourself;
# a font is a .txt glyph file (see fonts/font.txt), a PSF console font of
# 8 x 16 or a raw 4,096-byte font. Debian's 8 x 16 console fonts are
# /usr/share/consolefonts/*-VGA16.psf.gz, *-Fixed16.psf.gz and
# *-Terminus16.psf.gz@FONT_HOW@. None of them holds all of code page 437: FullGreek-* lacks 6
# characters (arrows, a few accented letters), Uni2-* 18 (card suits, half
# blocks), Lat15-* 42; @GLYPHS_TOLD@
[[fonts]]
file = "fonts/font.txt"
# style = "bold"      # plain, bold, italic, outline or shadow
)";

// Fonts 1 to 5: one's own font, plain, then in the four styles.
std::string own_fonts(const std::string& file) {
  // All five entries name the same file and differ only in style, so one copied font fills every
  // slot. `file` must already be a quoted TOML string.
  std::string s = "# Your font, plain as font 1 and in four styles as fonts 2 to 5. A font is a\n"
                  "# .txt glyph file, a PSF console font (8 x 16) or a raw 4,096-byte font.\n";
  for (const char* style : {"plain", "bold", "outline", "italic", "shadow"}) {
    s += std::string("[[fonts]]\nfile = ") + file + "\nstyle = \"" + style + "\"\n";
  }
  return s;
}

// `name` as a TOML string, when it can stand in one as it is: printable,
// no quote or backslash, valid UTF-8 (TOML's own rule).
std::optional<std::string> toml_string(const std::string& name) {
  // There is no increment here because decode_utf8 moves `at` past each character.
  for (std::size_t at = 0; at < name.size();) {
    const std::optional<char32_t> c = base::decode_utf8(name, at);
    // The null test must come first, since it guards the dereferences. Whatever would need an
    // escape in a TOML string is refused, so the name can be used without escaping.
    if (!c || *c < 0x20 || *c == 0x7F || *c == '"' || *c == '\\') return std::nullopt;
  }
  // An empty name passes and gives a pair of quotes. copied_name relies on this for files without
  // an extension.
  return "\"" + name + "\"";
}

// The name a copied file takes in the new folder: its own, unless the
// manifest cannot write it or it is one of the starter's names.
std::string copied_name(const std::filesystem::path& source, const char* fallback) {
  // The result can always be written by toml_string, which is why write_new_intro dereferences
  // that optional without a test.
  const std::string name = source.filename().string();
  const std::string extension = source.extension().string();
  // A copy called intro.toml would be overwritten by the manifest, and fonts and texts are folders
  // here. Names that start with a dot are replaced as well.
  const bool taken = name == "intro.toml" || name == "fonts" || name == "texts" || name.empty() || name[0] == '.';
  // The extension is kept where it can be written: a photo whose name holds a quote becomes
  // "picture.jpg". If the extension itself cannot be written, the bare fallback is used.
  if (taken || !toml_string(name)) return fallback + (toml_string(extension) ? extension : std::string());
  return name;
}

// write_output_file reports failure as a non-empty message, which becomes a SourceError that names
// the path. The span only views the text, so binary files pass through here unchanged too.
void put(const std::filesystem::path& path, std::string_view text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (const std::string err = base::write_output_file(path.string(), bytes); !err.empty()) throw SourceError(path.string(), err);
}

}  // namespace

// Works in stages: read and check one's own files, check the target folder, make the folders, then
// copy files while building the manifest's sections, and last write the manifest and the texts.
// The first two stages change nothing on disk, so new checks belong there.
void write_new_intro(const std::filesystem::path& dir, const NewIntro& own, FrontEnd front) {
  // One's own picture, font and music are read and checked first: nothing
  // is written if one is refused.
  std::vector<std::uint8_t> picture;
  // An empty path means that no picture of one's own was given; font and music are treated the
  // same way.
  if (!own.picture.empty()) {
    picture = read_source(own.picture, kMaxPictureFileBytes, "a picture");
    // The decoded result is dropped: this call is there to throw on a file that cannot be used.
    // The original bytes are what gets copied.
    decode_picture(picture, own.picture.string());
  }
  std::vector<std::uint8_t> font;
  if (!own.font.empty()) {
    font = read_source(own.font, kMaxFontFileBytes, "a font");
    decode_font(font, own.font.string(), own.font.extension().string());
  }
  std::vector<std::uint8_t> music;
  if (!own.music.empty()) {
    music = read_source(own.music, audio::kMaxModuleBytes, "a tracker module");
    // Turns the audio side's error into a SourceError with the file's name, so callers see the
    // same type as for a refused picture or font.
    try {
      audio::describe_module(music);
    } catch (const audio::ModuleError& e) {
      throw SourceError(own.music.string(), e.what());
    }
  }
  std::error_code ec;
  // symlink_status looks at the link itself, so a link that points nowhere counts as existing and
  // is refused instead of being taken for a free name.
  if (std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) {
    // is_directory follows links, so the second test is needed to refuse a link that leads to a
    // folder.
    if (!std::filesystem::is_directory(dir, ec) || std::filesystem::is_symlink(dir, ec)) {
      throw SourceError(dir.string(), "exists and is not a folder; expected a new or empty folder");
    }
    if (!std::filesystem::is_empty(dir, ec)) throw SourceError(dir.string(), "is not empty; expected a new or empty folder");
  }
  // The empty entry stands for dir itself. create_directories also makes missing parents and
  // accepts a folder that is already there, so an existing empty folder works.
  for (const char* sub : {"", "fonts", "texts"}) {
    std::filesystem::create_directories(dir / sub, ec);
    if (ec) throw SourceError((dir / sub).string(), "cannot be made: " + ec.message());
  }
  const Words& words = words_for(front);
  // Only a view: the vector must live until put() returns. The temporary from make_picture() does,
  // because it lasts to the end of the full expression.
  const auto as_text = [](const std::vector<std::uint8_t>& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  std::string picture_name = "picture.png";
  if (!own.picture.empty()) {
    picture_name = copied_name(own.picture, "picture");
    put(dir / picture_name, as_text(picture));
  } else {
    put(dir / picture_name, as_text(make_picture()));
  }
  std::string music_section;
  if (!own.music.empty()) {
    std::string name = copied_name(own.music, "music");
    // The picture has already been written under this name, so the module would overwrite it and
    // both manifest keys would name one file. A picture and a module both called "demo" lead to
    // "demo" and "music".
    if (name == picture_name) name = "music" + (toml_string(own.music.extension().string()) ? own.music.extension().string() : "");
    put(dir / name, as_text(music));
    music_section = own_music(*toml_string(name), words);
  } else {
    music_section = commented_music_section(front);
  }
  std::string fonts_section;
  if (!own.font.empty()) {
    // The copy goes into fonts/, so it cannot collide with the picture or the module, which lie
    // beside the manifest. The folder is part of the name because the manifest's paths are
    // relative to its own place.
    const std::string name = "fonts/" + copied_name(own.font, "font");
    put(dir / name, as_text(font));
    fonts_section = own_fonts(*toml_string(name));
  } else {
    put(dir / "fonts/font.txt", font_to_text(builtin_font(0)));
    // Filled here, before it goes into kManifest: filled() does not look inside words it has
    // inserted, so these two markers would otherwise stay in the manifest.
    fonts_section = filled(kStarterFonts, {{"@FONT_HOW@", words.font_how}, {"@GLYPHS_TOLD@", words.glyphs_told}});
  }
  // The fills are listed in the order their markers stand in kManifest. A new marker must be added
  // at the matching place in this list.
  const std::string manifest = filled(kManifest, {{"@OPENING@", words.opening},
                                                  {"@PICTURE_HOW@", words.picture_how},
                                                  {"@PICTURE@", *toml_string(picture_name)},
                                                  {"@FONTS@", fonts_section},
                                                  {"@FADES_TOLD@", words.fades_told},
                                                  {"@MUSIC@", music_section}});
  put(dir / "intro.toml", manifest);
  // The two file names must match the text keys of [scroller1] and [scroller2] in kManifest.
  put(dir / "texts/scroller1.txt", kText1);
  put(dir / "texts/scroller2.txt", kText2);
}

// Gives the section with both markers filled, all of it comments. write_new_intro uses it when no
// module was given.
std::string commented_music_section(FrontEnd front) {
  const Words& words = words_for(front);
  return filled(kMusicComment, {{"@MUSIC_HOW@", words.music_how}, {"@MUSIC_TOLD@", words.music_told}});
}

}  // namespace intro::kit
