// introkit build: a manifest and its sources into a checked block.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <unistd.h>

#include <toml++/toml.h>

#include "audio/music_render.hpp"
#include "base/cp437.hpp"
#include "base/read_file.hpp"
#include "kit/defaults.hpp"
#include "kit/builtin_fonts.hpp"
#include "kit/css_colours.hpp"
#include "kit/fonts.hpp"
#include "kit/images.hpp"
#include "kit/manifest.hpp"
#include "kit/markup.hpp"
#include "kit/nearest_name.hpp"
#include "kit/palette_plan.hpp"
#include "kit/picture_memo.hpp"
#include "kit/source_warnings.hpp"
#include "kit/source_error.hpp"
#include "kit/source_limits.hpp"
#include "kit/toml_words.hpp"
#include "scroller/step_scroller.hpp"

namespace intro::kit {
namespace {

// The phrases carry their own article so that a message can put one straight after "key is ".
// TOML's date, time and date-time nodes all fall to the default.
const char* type_name(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a number with a fraction";
    case toml::node_type::boolean: return "a boolean";
    default: return "a date or time";
  }
}

std::string join(const std::vector<std::string>& names) {
  std::string s;
  for (std::size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i];
  return s;
}

// Line `line` (1-based) of `text`, without its line break.
std::string_view line_of(const std::vector<std::uint8_t>& text, int line) {
  // The view looks into `text` and owns nothing, so a caller must keep the vector alive for as
  // long as it uses the line.
  const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
  std::size_t at = 0;
  for (int n = 1; n < line && at != std::string_view::npos; ++n) {
    at = all.find('\n', at);
    if (at != std::string_view::npos) ++at;
  }
  if (at == std::string_view::npos || at > all.size()) return {};
  // On a last line with no line break, find gives npos, and npos - at is still far longer than
  // what is left. substr cuts the count at the end of the text, so the line comes back whole.
  return all.substr(at, all.find('\n', at) - at);
}

// Reads the manifest's values, each error pointing at the value's line and column.
class Manifest {
 public:
  Manifest(const std::filesystem::path& path, const BuildOptions& options)
      : file_(path.string()), dir_(real_folder(path)), options_(options) {
    // The bytes are a local and may go when the constructor ends, because the parsed tree keeps
    // strings of its own. They have to outlive the parse, though: a parse error quotes its line
    // from them.
    const std::vector<std::uint8_t> bytes = read_source(path, kMaxManifestBytes, "a manifest");
    try {
      root_ = toml::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file_);
    } catch (const toml::parse_error& e) {
      const int line = static_cast<int>(e.source().begin.line);
      const int column = static_cast<int>(e.source().begin.column);
      throw SourceError(file_, line, column, plain_toml_error(e.description(), line_of(bytes, line), column));
    }
    // Sources are opened beneath this folder, whatever is swapped into it
    // meanwhile. Opened last: a constructor that throws runs no destructor.
    folder_ = base::open_folder(dir_);
    if (folder_ < 0) throw SourceError(folder_name(), std::string("cannot be read: ") + std::strerror(errno));
  }

  ~Manifest() {
    if (folder_ >= 0) ::close(folder_);
  }
  // The object owns the descriptor in folder_ and closes it in its destructor; a copy would close
  // the same number a second time, by when it might belong to another file.
  Manifest(const Manifest&) = delete;
  Manifest& operator=(const Manifest&) = delete;

  const toml::table& root() const { return root_; }
  const std::string& file() const { return file_; }
  const BuildOptions& options() const { return options_; }

  // The bytes of a source path() gave, read with a bound; inside the
  // folder, opened beneath it, so that a link swapped in after path()
  // looked cannot lead out.
  base::ReadResult read_bounded(const std::filesystem::path& p, std::size_t max_bytes, const std::string& what) const {
    // With allow_outside set the path is opened as it stands, links and all, and folder_ plays no
    // part.
    if (options_.allow_outside) return base::read_file_bounded(p, max_bytes, what);
    // path() returns names with dir_ in front, while this open starts from the folder itself, so
    // the prefix is taken off: with dir_ "demo", "demo/logo.png" becomes "logo.png". The step
    // works on the text alone and follows no link. With an empty dir_ the name is relative
    // already.
    base::ReadResult r =
        base::read_file_beneath(folder_, dir_.empty() ? p : p.lexically_relative(dir_), max_bytes, what);
    // This matches the opening words of the error text from read_file_beneath, to add which folder
    // is meant. If that wording changes, the test no longer matches and the plain error goes
    // through instead.
    if (!r.ok() && r.error.rfind("leads outside", 0) == 0) r.error = "leads outside " + folder_text() + " (through a symbolic link)";
    return r;
  }
  std::vector<std::uint8_t> read(const std::filesystem::path& p, std::size_t max_bytes, const std::string& what) const {
    base::ReadResult r = read_bounded(p, max_bytes, what);
    // The error names the source file and carries no manifest line. A caller that wants the
    // failure told at the manifest's value, as read_music does, calls read_bounded and raises it
    // through fail().
    if (!r.ok()) throw SourceError(p.string(), r.error);
    return std::move(r.bytes);
  }

  [[noreturn]] void fail(const toml::node& at, const std::string& what) const {
    throw SourceError(file_, static_cast<int>(at.source().begin.line), static_cast<int>(at.source().begin.column), what);
  }

  // Refuses every key of `table` not in `allowed`.
  void only_keys(const toml::table& table, const std::string& where, const std::vector<std::string>& allowed) const {
    // The first unknown key ends the build. toml++ keeps a table sorted by key, so of two unknown
    // keys the one earlier in the alphabet is reported, whichever stands first in the file. The
    // place given is the key's, not its value's.
    for (auto&& [key, value] : table) {
      const std::string name(key.str());
      if (std::find(allowed.begin(), allowed.end(), name) != allowed.end()) continue;
      const std::string near = nearest_name(name, allowed);
      throw SourceError(file_, static_cast<int>(key.source().begin.line), static_cast<int>(key.source().begin.column),
                        "unknown key '" + name + "' in " + where +
                            (near.empty() ? "; expected one of " + join(allowed) : "; did you mean '" + near + "'?"));
    }
  }

  const toml::table* table(const toml::table& parent, std::string_view key) const {
    const toml::node* n = parent.get(key);
    // Null means one thing here, that the key is absent, and callers take it as a section left
    // out. A key that is present with another type throws instead of being skipped.
    if (n == nullptr) return nullptr;
    if (!n->is_table()) fail(*n, "'" + std::string(key) + "' is " + type_name(*n) + "; expected a table [" + std::string(key) + "]");
    return n->as_table();
  }

  std::uint32_t integer(const toml::node& n, std::string_view key, std::uint32_t lo, std::uint32_t hi) const {
    const std::string range = std::to_string(lo) + " to " + std::to_string(hi);
    if (!n.is_integer()) fail(n, std::string(key) + " is " + type_name(n) + "; expected an integer from " + range);
    // The value stays 64-bit and signed until it has been compared, and the bounds widen to that
    // type. So -1 is seen as below 0 and 4294967296 as above any bound; narrowing first would turn
    // them into 4294967295 and 0.
    const std::int64_t v = *n.value<std::int64_t>();
    if (v < lo || v > hi) fail(n, std::string(key) + " = " + std::to_string(v) + " is out of range; expected " + range);
    return static_cast<std::uint32_t>(v);
  }

  std::string string(const toml::node& n, std::string_view key, const char* expected) const {
    if (!n.is_string()) fail(n, std::string(key) + " is " + type_name(n) + "; expected " + expected);
    return *n.value<std::string>();
  }

  // A source named by the manifest. A manifest may come from anyone, so
  // unless told otherwise it reads only inside its own folder: no absolute
  // path, no "..", no symbolic link that leads out.
  std::filesystem::path path(const toml::node& n, std::string_view key) const {
    const std::string s = string(n, key, "a file name, relative to the manifest's folder");
    if (s.empty()) fail(n, std::string(key) + " is empty; expected a file name, relative to the manifest's folder");
    if (s.find('\0') != std::string::npos) fail(n, std::string(key) + " has a NUL byte; expected a file name");
    // An absolute `s` replaces dir_ altogether in this join: "demo" / "/tmp/a.png" is
    // "/tmp/a.png". That is why the folder test below looks at the joined path and not at what was
    // written.
    const std::filesystem::path p = dir_ / s;
    if (!options_.allow_outside && !inside_folder(p)) {
      fail(n, std::string(key) + " = \"" + s + "\" lies outside " + folder_text() +
                  "; expected a path inside it (" + std::string(outside_way_out(options_.front_end)) + ")");
    }
    // Recorded before the existence test, so a source that is not there is listed as well,
    // although the build then throws. A path refused as lying outside the folder is not listed.
    if (inputs_ != nullptr) inputs_->push_back(p);
    std::error_code ec;
    // symlink_status looks at the name itself and does not follow it, so a link whose target is
    // gone passes here and fails later, when the file is read.
    if (!std::filesystem::exists(std::filesystem::symlink_status(p, ec))) fail(n, missing(std::string(key), s, p));
    return p;
  }

  // Every path handed out is also added to `inputs`.
  void record_inputs(std::vector<std::filesystem::path>* inputs) const { inputs_ = inputs; }

  // Where each field was set goes into `fields`, for the limits' messages.
  void record_fields(FieldPlaces* fields) const { fields_ = fields; }
  // The value `n` of `key` sets the byte at `offset` (a field's first byte,
  // or an entry of an array).
  void note(std::uint32_t offset, const toml::node& n, const std::string& key) const {
    // A later note for the same offset replaces the earlier one. Since notes are made in the order
    // in which the readers write the block, a message about a byte points at the last value that
    // set it, for example a [raw] file over a [settings] key.
    if (fields_ != nullptr) (*fields_)[offset] = FieldPlace{place(n), key};
  }
  SourcePlace place(const toml::node& n) const {
    return {file_, static_cast<int>(n.source().begin.line), static_cast<int>(n.source().begin.column)};
  }

  // A value of `kind` stored into the field's bytes.
  void store(const toml::node& n, const SettingKey& k, IntroData d, const Field& f) const {
    // Noted before the value is checked; a value that fails throws anyway. For an array this first
    // note stands under the offset of entry 0 and is replaced below by that entry's own place.
    note(f.offset, n, k.name);
    switch (k.kind) {
      case ValueKind::byte: d.byte(f) = static_cast<std::uint8_t>(integer(n, k.name, k.lo, k.hi)); break;
      case ValueKind::word: {
        const std::uint32_t v = integer(n, k.name, k.lo, k.hi);
        // With a multiple of 320, 640 leaves 0 and is taken, while 500 leaves 180 and is refused.
        // The range has been checked by then, so an out-of-range value gets the range message and
        // not this one.
        if (v % k.multiple != 0) {
          fail(n, std::string(k.name) + " = " + std::to_string(v) + " is not a multiple of " + std::to_string(k.multiple) +
                      " (one row is 320)");
        }
        d.word(f) = static_cast<std::uint16_t>(v);
        break;
      }
      case ValueKind::flag:
        // The block holds the letters 'Y' and 'N'; an integer is stored as the raw byte.
        // value_text writes the same forms back, true or false for the two letters and a number
        // for anything else, so a dumped value returns to the same byte.
        if (n.is_boolean()) d.byte(f) = *n.value<bool>() ? 'Y' : 'N';
        else if (n.is_integer()) d.byte(f) = static_cast<std::uint8_t>(integer(n, k.name, 0, 255));
        else fail(n, std::string(k.name) + " is " + type_name(n) + "; expected true, false or a byte value 0 to 255");
        break;
      case ValueKind::letter:
        // The string form must be one byte long. A character beyond ASCII takes two or more bytes
        // in UTF-8 and is refused, so such a value has to be given as an integer.
        if (n.is_integer()) {
          d.byte(f) = static_cast<std::uint8_t>(integer(n, k.name, 0, 255));
        } else if (n.is_string() && n.value<std::string>()->size() == 1) {
          d.byte(f) = static_cast<std::uint8_t>((*n.value<std::string>())[0]);
        } else {
          fail(n, std::string(k.name) + " is " + (n.is_string() ? "'" + *n.value<std::string>() + "'" : type_name(n)) +
                      "; expected one character (\"S\" stands, \"U\" up, \"D\" down) or a byte value");
        }
        break;
      case ValueKind::bytes: {
        const toml::array* a = n.as_array();
        // The length has to match the field exactly. A longer array would run into the field that
        // follows in the block, and a shorter one would leave the tail of the defaults in place.
        if (a == nullptr || a->size() != f.bytes) {
          fail(n, std::string(k.name) + " is " + (a ? "an array of " + std::to_string(a->size()) : std::string(type_name(n))) +
                      "; expected an array of " + std::to_string(f.bytes) + " integers from " + std::to_string(k.lo) +
                      " to " + std::to_string(k.hi));
        }
        for (std::size_t i = 0; i < a->size(); ++i) {
          // `bytes()` covers the whole block, so the field's offset is added to the index. Entries
          // are noted one by one, which lets a limit broken by the fourth entry point at that
          // entry, even in an array spread over several lines.
          d.bytes()[f.offset + i] = static_cast<std::uint8_t>(integer(*a->get(i), k.name, k.lo, k.hi));
          note(f.offset + static_cast<std::uint32_t>(i), *a->get(i), k.name);
        }
        break;
      }
    }
  }

 private:
  std::string folder_name() const { return dir_.empty() ? std::string(".") : dir_.string(); }
  // The folder as a message names it: "the manifest's folder a/b", or, for
  // a manifest in the current folder, "the manifest's folder (the current
  // one)" rather than a lone ".".
  std::string folder_text() const {
    return "the manifest's folder " + (dir_.empty() || dir_ == "." ? std::string("(the current one)") : dir_.string());
  }

  // `key` = "`written`" names `p`, which is not there: say so, with the
  // nearest name in its folder when one is likely what was meant.
  static std::string missing(const std::string& key, const std::string& written, const std::filesystem::path& p) {
    std::string s = key + " = \"" + written + "\": no such file";
    std::error_code ec;
    const std::filesystem::path folder = p.parent_path();
    // A bare file name has an empty parent path, which stands for the current folder; the file
    // system calls need it spelled ".".
    if (!std::filesystem::is_directory(folder.empty() ? "." : folder, ec)) return s + " (its folder " + folder.string() + " is missing)";
    std::vector<std::string> names;
    constexpr std::size_t kMostLookedAt = 4096;  // a folder of photos, not a disk
    // The error_code forms keep a folder that cannot be listed from throwing. The list then stays
    // empty or short, and the message goes out without a suggestion, or with one drawn from the
    // names seen so far.
    for (auto it = std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec);
         !ec && it != std::filesystem::directory_iterator() && names.size() < kMostLookedAt; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    const std::string name = p.filename().string();
    // The allowance for typing slips grows with the name but does not drop below 2: a name of 8
    // characters gets 2, one of 20 gets 5.
    const std::string near = nearest_name(name, names, std::max<std::size_t>(2, name.size() / 4));
    if (near.empty()) return s;
    // Takes the file name off the end of what was written, so the suggestion keeps the folder as
    // the user typed it: "img/lgo.png" less 7 characters is "img/". The min keeps the subtraction
    // from wrapping when the written text is shorter than the name.
    const std::string written_folder = written.substr(0, written.size() - std::min(written.size(), name.size()));
    return s + "; did you mean " + written_folder + near + "?";
  }

  // The folder itself counts as inside: reading it says it is a folder.
  bool inside_folder(const std::filesystem::path& p) const {
    std::error_code ec;
    // weakly_canonical resolves links and ".." in the part of the path that exists and tidies the
    // rest as text, so a file that is not there can still be judged and then gets the "no such
    // file" message. A path that cannot be resolved counts as outside.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::absolute(dir_.empty() ? "." : dir_, ec), ec);
    if (ec) return false;
    const std::filesystem::path target = std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec);
    if (ec) return false;
    // Compares whole path components, not characters. For the folder /w/demo, the target
    // /w/demo/a.png uses up the folder's components and is inside, while /w/demo2/a.png differs at
    // the last one; a plain string prefix would accept both.
    const auto [f, t] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
    return f == folder.end() || (std::next(f) == folder.end() && f->empty());  // "a/b/" holds "a/b"
  }

  // Where a manifest's names lead from: its own folder, and for a manifest
  // reached through a symbolic link, the folder of the file it leads to.
  static std::filesystem::path real_folder(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path.parent_path();
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    // A link that cannot be resolved falls back to the folder as written. The constructor reads
    // the manifest next, and that read reports the trouble.
    return ec ? path.parent_path() : real.parent_path();
  }

  std::string file_;
  std::filesystem::path dir_;
  int folder_ = -1;  // dir_, open
  BuildOptions options_;
  toml::table root_;
  // Both pointers are borrowed and may be null, which turns the recording off. They are mutable
  // because the readers take the manifest as const while path() and note() still add to the lists;
  // what they point at must live through the reading.
  mutable std::vector<std::filesystem::path>* inputs_ = nullptr;
  mutable FieldPlaces* fields_ = nullptr;
};

std::vector<std::string> key_names(const auto& keys, std::vector<std::string> extra) {
  for (const SettingKey& k : keys) extra.emplace_back(k.name);
  return extra;
}

// [picture]: an indexed picture of 320 x 200 keeps its indices and palette;
// any other (truecolour, another size, or with `colours` given) is fitted to
// 320 x 200 and quantised into the entries `colours` names (picture_memo.hpp).
void read_picture(const Manifest& m, const toml::table& t, IntroData d, PaletteUse& use,
                  std::vector<std::string>& warnings) {
  m.only_keys(t, "[picture]", {"file", "colours", "dither", "fit", "keep_black"});
  const toml::node* file = t.get("file");
  // With no file the section changes nothing: the default picture stays, no palette entry is
  // marked, and the section's other values are not looked at.
  if (file == nullptr) return;
  const std::filesystem::path path = m.path(*file, "file");
  // `once` serves a caller that brings no memo. It stands at function level because `placed` below
  // is a reference obtained from the memo and is used up to the end of the function.
  PictureMemo once;
  PictureMemo& memo = m.options().picture_memo != nullptr ? *m.options().picture_memo : once;
  memo.decode(m.read(path, kMaxPictureFileBytes, "a picture"), path.string());
  PictureSettings settings;
  if (const toml::node* n = t.get("colours")) {
    settings.range = parse_entry_range(m.string(*n, "colours", "a range of palette entries such as \"0-159\""));
    if (!settings.range) m.fail(*n, "colours = \"" + *n->value<std::string>() + "\"; expected entries \"A-B\" with 0 <= A <= B <= 255");
  }
  if (const toml::node* n = t.get("dither")) {
    if (!n->is_boolean()) m.fail(*n, "dither is " + std::string(type_name(*n)) + "; expected true or false");
    settings.dither = *n->value<bool>();
  }
  if (const toml::node* n = t.get("fit")) {
    const std::string how = m.string(*n, "fit", "\"cover\" or \"none\"");
    if (how != "cover" && how != "none") m.fail(*n, "fit = \"" + how + "\"; expected \"cover\" (cut to 4:3, scale to 320 x 200) or \"none\"");
    settings.fit = how == "cover";
  }
  const toml::node* keep_black_node = t.get("keep_black");
  if (keep_black_node != nullptr) {
    if (!keep_black_node->is_boolean()) {
      m.fail(*keep_black_node, "keep_black is " + std::string(type_name(*keep_black_node)) + "; expected true or false");
    }
    settings.keep_black = *keep_black_node->value<bool>();
  }
  const PlacedPicture& placed = memo.place(settings);
  use.planned = true;
  std::copy(placed.pixels.begin(), placed.pixels.end(), d.picture().begin());
  for (std::size_t e = 0; e < 256; ++e) {
    // An entry that the placement did not write keeps the colour already in the block. An entry
    // takes three bytes, so entry 20 is at 60 to 62.
    if (!placed.written[e]) continue;
    for (std::size_t a = 0; a < 3; ++a) d.picture_palette()[e * 3 + a] = placed.palette[e * 3 + a];
  }
  // `picture` is replaced, because one picture is read per build, while `set` gathers the entries
  // that any source has given a colour. read_ramp later reads `picture` to warn of a clash and
  // adds its own entries to `set`.
  use.picture = placed.used;
  for (std::size_t e = 0; e < 256; ++e) use.set[e] = use.set[e] || placed.set[e];
  // Blackening entry 0 shows in the picture only where its pixels use that entry, so the warning
  // waits for both conditions.
  if (placed.blackened && use.picture[0]) {
    warnings.push_back(m.file() + ":" + std::to_string(keep_black_node->source().begin.line) + ":" +
                       std::to_string(keep_black_node->source().begin.column) +
                       ": warning: keep_black makes palette entry 0 black, and the picture's pixels of entry 0 with it");
  }
}

// The entries a ramp or the cycle names, and where.
struct PaletteSpan {
  // Both ends belong to the span, so from = to is a span of one entry.
  int from = 0;
  int to = 0;
  SourcePlace place;
  bool colours = false;  // it sets colours (a cycle need not)
};

std::string span_text(const PaletteSpan& s) { return std::to_string(s.from) + "-" + std::to_string(s.to); }

// A colour of a ramp or the cycle: "#rrggbb" (or "rrggbb"), or a name CSS
// gives one ("navy", "Gold"); a name near one of those is told as the likely typo.
Rgb colour(const Manifest& m, const toml::node& c) {
  // Built on the first call and kept, so the suggestions need no new list for each wrong colour.
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (const NamedColour& n : css_colours()) names.emplace_back(n.name);
    return names;
  }();
  const std::string written = c.is_string() ? *c.value<std::string>() : std::string();
  if (const std::optional<Rgb> rgb = c.is_string() ? parse_hex_colour(written) : std::nullopt) return *rgb;
  if (const auto named = css_colour(written)) return *named;
  const std::string what = c.is_string() ? "'" + written + "' is no colour" : std::string("a colour is ") + type_name(c);
  // Text that begins with "#" was meant as a hexadecimal colour, so no CSS name is proposed for
  // it.
  const std::string near = c.is_string() && !written.starts_with("#") ? nearest_name(written, kNames) : std::string();
  m.fail(c, what + "; expected \"#rrggbb\" (hexadecimal red, green, blue) or a CSS colour name such as \"navy\"" +
                (near.empty() ? std::string() : "; did you mean '" + near + "'?"));
}

// One ramp: `count` entries from `from`, colours through the stops.
PaletteSpan read_ramp(const Manifest& m, const toml::node& n, const char* key, IntroData d, PaletteUse& use, bool cycle,
                      std::vector<std::string>& warnings) {
  // One reader serves [palette] ramp and cycle alike. They differ in that a cycle may leave out
  // its colours, and so rotate what is already in its entries, and that it also fills the block's
  // cycle fields.
  const toml::table* t = n.as_table();
  const std::string form = std::string(key) + " = { from = A, to = B, colours = [\"#rrggbb\" or a name, ...] }";
  if (t == nullptr) m.fail(n, std::string(key) + " is " + type_name(n) + "; expected " + form);
  m.only_keys(*t, std::string("[palette] ") + key, {"from", "to", "colours"});
  const toml::node* from_n = t->get("from");
  const toml::node* to_n = t->get("to");
  if (from_n == nullptr || to_n == nullptr) m.fail(n, std::string(key) + " needs from and to; expected " + form);
  const auto from = static_cast<int>(m.integer(*from_n, "from", 0, 255));
  const auto to = static_cast<int>(m.integer(*to_n, "to", 0, 255));
  if (to < from) m.fail(*to_n, "to = " + std::to_string(to) + " is below from = " + std::to_string(from));
  const toml::node* colours = t->get("colours");
  if (colours == nullptr && !cycle) m.fail(n, std::string(key) + " has no colours; expected " + form);
  if (colours != nullptr) {
    const toml::array* a = colours->as_array();
    if (a == nullptr || a->empty()) {
      m.fail(*colours, "colours must be an array of one or more colours, each \"#rrggbb\" or a CSS name such as \"navy\"");
    }
    std::vector<Rgb> stops;
    for (const toml::node& c : *a) stops.push_back(colour(m, c));
    // The span includes both ends, hence the + 1: from = 16 and to = 31 ask for 16 colours,
    // whatever the number of stops.
    const std::vector<Rgb> ramp = ramp_colours(stops, to - from + 1);
    std::array<bool, 256> overwritten{};
    // Relies on the picture having been read already: `picture` holds the entries its pixels use.
    // If [palette] were read first, nothing would be marked and this warning could not appear.
    for (int e = from; e <= to; ++e) overwritten[static_cast<std::size_t>(e)] = use.picture[static_cast<std::size_t>(e)];
    if (const std::string r = entry_ranges(overwritten); !r.empty()) {
      warnings.push_back(m.file() + ":" + std::to_string(n.source().begin.line) + ":" + std::to_string(n.source().begin.column) +
                         ": warning: " + key + " " + std::to_string(from) + "-" + std::to_string(to) +
                         " replaces colours the picture uses (entries " + r +
                         "); keep the picture out of them with [picture] colours");
    }
    for (int e = from; e <= to; ++e) {
      const auto k = static_cast<std::size_t>(e);
      use.set[k] = true;
      // The ramp counts from its own start, the palette from entry 0: with from = 16, entry 18
      // takes ramp[2] and goes to bytes 54 to 56. to_dac converts the component to the scale the
      // block's palette uses.
      for (std::size_t c = 0; c < 3; ++c) d.picture_palette()[k * 3 + c] = to_dac(ramp[static_cast<std::size_t>(e - from)][c]);
    }
  }
  if (cycle) {
    for (int e = from; e <= to; ++e) use.cycle_planned[static_cast<std::size_t>(e)] = true;
    // One key sets four fields, so all four are noted under its place; a limit that any of them
    // breaks then points at the cycle line.
    for (const Field* f : {&layout::cycle_first_index, &layout::cycle_source_offset, &layout::cycle_length,
                           &layout::cycle_enabled}) {
      m.note(f->offset, n, key);
    }
    d.cycle_first_index() = static_cast<std::uint8_t>(from);
    // Offset and length count bytes, three to an entry, while the first index counts entries. A
    // cycle from 32 to 47 gives index 32, offset 96 and length 48. The largest values, 765 and
    // 768, fit a word.
    d.cycle_source_offset() = static_cast<std::uint16_t>(from * 3);
    d.cycle_length() = static_cast<std::uint16_t>((to - from + 1) * 3);
    d.cycle_enabled() = kFlagEnabled;
  } else {
    use.ramps.emplace_back(from, to);
  }
  use.planned = true;
  return {from, to, m.place(n), colours != nullptr};
}

// Ramps that share entries, and a ramp and the cycle: the later colours
// stand, or a ramp half in the cycled range has half its colours rotate.
void overlap_warnings(const std::vector<PaletteSpan>& ramps, const std::optional<PaletteSpan>& cycle,
                      std::vector<std::string>& warnings) {
  // The common part runs from the higher start to the lower end: 10-20 and 15-30 share 15-20. For
  // 10-12 and 15-30 the result is 15 and 12, and a start above the end is how the callers see that
  // nothing is shared.
  auto shared = [](const PaletteSpan& a, const PaletteSpan& b) {
    return std::pair{std::max(a.from, b.from), std::min(a.to, b.to)};
  };
  auto entries = [](std::pair<int, int> r) {
    return r.first == r.second ? "entry " + std::to_string(r.first)
                               : "entries " + std::to_string(r.first) + "-" + std::to_string(r.second);
  };
  auto line = [](const PaletteSpan& s) { return " (line " + std::to_string(s.place.line) + ")"; };
  for (std::size_t j = 0; j < ramps.size(); ++j) {
    // Taking i below j looks at each pair once and makes `ramps[j]` the later of the two, the one
    // whose colours were written last. The message depends on that order.
    for (std::size_t i = 0; i < j; ++i) {
      const auto both = shared(ramps[i], ramps[j]);
      if (both.first > both.second) continue;
      warnings.push_back(place_text(ramps[j].place) + ": warning: ramp " + span_text(ramps[j]) + " overlaps ramp " +
                         span_text(ramps[i]) + line(ramps[i]) + " in " + entries(both) +
                         ", where this one's colours replace the other's; give each ramp entries of its own");
    }
  }
  if (!cycle) return;
  for (const PaletteSpan& r : ramps) {
    const auto both = shared(r, *cycle);
    if (both.first > both.second) continue;
    // Two different clashes. A cycle with colours was written after the ramps and replaces theirs.
    // One without keeps them, and then a ramp wholly inside is fine: with cycle 32-47, ramp 34-40
    // gives no warning, while ramp 40-55 has 40-47 rotating and 48-55 standing still.
    if (cycle->colours) {
      warnings.push_back(place_text(cycle->place) + ": warning: cycle " + span_text(*cycle) + " overlaps ramp " +
                         span_text(r) + line(r) + " in " + entries(both) +
                         ", where the cycle's colours replace the ramp's; give the ramp entries outside the cycle");
    } else if (r.from < cycle->from || r.to > cycle->to) {
      warnings.push_back(place_text(r.place) + ": warning: ramp " + span_text(r) + " runs into the cycled range " +
                         span_text(*cycle) + line(*cycle) + " in " + entries(both) +
                         ": those entries rotate, the rest of the ramp stands still; keep the ramp inside the cycle "
                         "or out of it");
    }
  }
}

// [palette]: ramps for the text colours, and the range to cycle.
void read_palette(const Manifest& m, const toml::table& t, IntroData d, PaletteUse& use, SourcePlace& cycle_place,
                  std::vector<std::string>& warnings) {
  m.only_keys(t, "[palette]", {"ramp", "cycle"});
  std::vector<PaletteSpan> ramps;
  if (const toml::node* n = t.get("ramp")) {
    // A single ramp may be written as a plain table; an array gives several, read in order, so a
    // later one overwrites an earlier one where they meet.
    if (const toml::array* a = n->as_array()) {
      for (const toml::node& r : *a) ramps.push_back(read_ramp(m, r, "ramp", d, use, false, warnings));
    } else {
      ramps.push_back(read_ramp(m, *n, "ramp", d, use, false, warnings));
    }
  }
  std::optional<PaletteSpan> cycle;
  if (const toml::node* n = t.get("cycle")) {
    // Read after the ramps, so that its colours win and so that a cycle without colours rotates
    // what the ramps left. Its place also replaces the one build_block took from [settings].
    cycle = read_ramp(m, *n, "cycle", d, use, true, warnings);
    cycle_place = m.place(*n);
  }
  overlap_warnings(ramps, cycle, warnings);
}

void read_message(const Manifest& m, const toml::table& t, IntroData d) {
  m.only_keys(t, "[message]", {"text", "terminator"});
  if (const toml::node* text = t.get("text")) {
    const std::string s = m.string(*text, "text", "the closing message as a string");
    std::string plain;
    // The loop has no step of its own: decode_utf8 moves `at` past the character it read.
    // Malformed UTF-8 and a character outside code page 437 end in the same refusal.
    for (std::size_t at = 0; at < s.size();) {
      const std::optional<char32_t> c = base::decode_utf8(s, at);
      const std::optional<std::uint8_t> b = c ? base::unicode_to_cp437(*c) : std::nullopt;
      if (!b) m.fail(*text, "the closing message has a character that is not in code page 437");
      plain += static_cast<char>(*b);
    }
    // Measured after the conversion, where a character is one byte. An "é" takes two bytes in the
    // manifest but counts as one of the 37.
    if (plain.size() > kExitMessageBytes) {
      m.fail(*text, "the closing message has " + std::to_string(plain.size()) + " characters; at most 37 fit");
    }
    set_exit_message(d, plain);
  }
  if (const toml::node* term = t.get("terminator")) {
    d.message_terminator() = static_cast<std::uint8_t>(m.integer(*term, "terminator", 0, 255));
  }
}

void read_fonts(const Manifest& m, const toml::node* n, IntroData d) {
  static const toml::array kNone;
  const toml::array* fonts = n ? n->as_array() : &kNone;
  // When `n` is null, `fonts` points at the empty kNone and neither test can hold, so `n` is there
  // to dereference whenever this fails. The same goes for the count below.
  if (fonts == nullptr || (n && !fonts->is_array_of_tables())) m.fail(*n, "'fonts' must be written as [[fonts]] entries");
  if (fonts->size() > kFontCount) {
    m.fail(*n, std::to_string(fonts->size()) + " [[fonts]] entries; expected at most 5, font 1 first");
  }
  // Fonts the manifest leaves out are the built-in intro's.
  for (std::size_t k = fonts->size(); k < kFontCount; ++k) {
    const Font font = builtin_font(k);
    std::copy(font.begin(), font.end(), d.fonts().begin() + static_cast<std::ptrdiff_t>(k * kFontBytes));
  }
  for (std::size_t k = 0; k < fonts->size(); ++k) {
    const toml::table& t = *fonts->get(k)->as_table();
    m.only_keys(t, "[[fonts]] entry " + std::to_string(k + 1), {"file", "style"});
    const toml::node* file = t.get("file");
    if (file == nullptr) m.fail(t, "[[fonts]] entry " + std::to_string(k + 1) + " has no file");
    std::string style = "plain";
    if (const toml::node* s = t.get("style")) {
      style = m.string(*s, "style", "plain, bold, italic, outline or shadow");
      if (!is_font_style(style)) m.fail(*s, "style '" + style + "'; expected plain, bold, italic, outline or shadow");
    }
    const std::filesystem::path path = m.path(*file, "file");
    // The decoder gets the file's extension as well as its bytes and its path. The style is worked
    // into the glyphs here, so the block holds the finished font and no trace of the style's name.
    const Font font =
        apply_style(decode_font(m.read(path, kMaxFontFileBytes, "a font"), path.string(), path.extension().string()), style);
    std::copy(font.begin(), font.end(), d.fonts().begin() + static_cast<std::ptrdiff_t>(k * kFontBytes));
  }
}

void read_settings(const Manifest& m, const toml::table& t, IntroData d) {
  // Keys that are absent are not stored, so their fields keep the values apply_built_defaults gave
  // them.
  m.only_keys(t, "[settings]", key_names(kSharedSettings, {}));
  for (const SettingKey& k : kSharedSettings) {
    if (const toml::node* n = t.get(k.name)) m.store(*n, k, d, *k.shared);
  }
}

void read_scroll_rows(const Manifest& m, const std::filesystem::path& path, IntroData d, Scroller n) {
  const std::span<std::uint8_t> rows = d.scroll_rows(n);
  if (path.extension() == ".png" || path.extension() == ".pcx") {
    const IndexedImage image = decode_indexed_image(m.read(path, kMaxPictureFileBytes, "a picture"), path.string());
    if (image.width != static_cast<int>(kScrollRowBytes) || image.height != static_cast<int>(kStripRows)) {
      throw SourceError(path.string(), "an image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                                           " pixels; expected 328 x 16, the scroller's buffer");
    }
    // The pixels' palette indices are copied as they are. The image's own palette is dropped, so
    // the colours shown are those the block's palette has at these entries.
    std::copy(image.pixels.begin(), image.pixels.end(), rows.begin());
    return;
  }
  const std::vector<std::uint8_t> bytes = m.read(path, rows.size(), "a scroller's buffer");
  // The buffer is taken whole: a shorter file would leave old bytes in its last rows.
  if (bytes.size() != rows.size()) {
    throw SourceError(path.string(), std::to_string(bytes.size()) + " bytes; expected 5248 (16 rows of 328) or a 328 x 16 PNG");
  }
  std::copy(bytes.begin(), bytes.end(), rows.begin());
}

void read_scroller(const Manifest& m, const toml::table& t, IntroData d, Scroller n, ScrollerSources& src,
                   const PaletteUse& use, std::vector<std::string>& warnings) {
  const std::string where = "[scroller" + std::to_string(n.number()) + "]";
  m.only_keys(t, where, key_names(kScrollerSettings, {"text", "tail", "font", "scroll_rows"}));
  const toml::node* colours = t.get("row_colours");
  // A string here asks for colours to be chosen, an array gives them. The flag makes the loop
  // below pass the key over, since store() would refuse a string where it expects 16 integers.
  src.auto_colours = colours != nullptr && colours->is_string();
  if (src.auto_colours && *colours->value<std::string>() != "auto") {
    m.fail(*colours, "row_colours = \"" + *colours->value<std::string>() +
                         "\"; expected \"auto\" or an array of 16 palette entries, the top row's first");
  }
  for (const SettingKey& k : kScrollerSettings) {
    if (src.auto_colours && std::string_view(k.name) == "row_colours") continue;
    if (const toml::node* v = t.get(k.name)) m.store(*v, k, d, IntroData::pick(*k.pair, n));
  }
  // Chosen once the window and the bounce are known, against the picture and its palette.
  if (src.auto_colours) {
    m.note(IntroData::pick(layout::row_colours, n).offset, *colours, "row_colours");
    // Needs the fields stored by the loop above and the palette use gathered from [picture] and
    // [palette], so neither this step nor the scrollers as a whole can move ahead of those.
    const std::array<std::uint8_t, 16> chosen = auto_row_colours(d, n, use);
    std::copy(chosen.begin(), chosen.end(), d.row_colours(n).begin());
  }
  // Without the key, a message about the row colours points at the scroller's table.
  const toml::source_region& where_colours = colours ? colours->source() : t.source();
  src.row_colours = {m.file(), static_cast<int>(where_colours.begin.line), static_cast<int>(where_colours.begin.column)};
  if (const toml::node* font = t.get("font")) {
    m.note(IntroData::pick(layout::font_offset, n).offset, *font, "font");
    // Fonts are numbered from 1 in the manifest, but the block holds a byte offset from the first
    // font: font 1 gives 0 and font 3 gives 2 * kFontBytes.
    d.font_offset(n) = static_cast<std::uint16_t>((m.integer(*font, "font", 1, 5) - 1) * kFontBytes);
  }
  const std::span<std::uint8_t> area = d.text(n);
  std::vector<std::uint8_t> text;
  if (const toml::node* file = t.get("text")) {
    const std::filesystem::path path = m.path(*file, "text");
    const std::vector<std::uint8_t> markup = m.read(path, kMaxTextFileBytes, "a scroll text");
    std::string_view written(reinterpret_cast<const char*>(markup.data()), markup.size());
    if (written.starts_with("\xEF\xBB\xBF")) written.remove_prefix(3);  // a byte order mark, as editors write it
    // The text may take one byte less than the area, which leaves room for the closing CODE_END.
    text = parse_markup(written, path.string(),
                        kTextBytes - 1, &src.places, &warnings);
    src.text_file = path.string();
    src.text_bytes = text.size();
  }
  std::vector<std::uint8_t> tail;
  if (const toml::node* file = t.get("tail")) {
    const std::filesystem::path path = m.path(*file, "tail");
    tail = m.read(path, kTextBytes - 1, "the bytes after a text's CODE_END");
    // The 1 is the CODE_END between text and tail; the three together may just fill the area. The
    // text is at most kTextBytes - 1 long, so the subtraction in the message cannot go below 0.
    if (text.size() + 1 + tail.size() > kTextBytes) {
      throw SourceError(path.string(), std::to_string(tail.size()) + " bytes after a text of " + std::to_string(text.size()) +
                                           " and its CODE_END; at most " + std::to_string(kTextBytes - 1 - text.size()) + " fit");
    }
  }
  // The fill comes first and does two jobs: it clears the default text and puts down the CODE_END
  // that the tail's copy then skips over by starting at size + 1. With no text file the area
  // begins with CODE_END, so the scroller's text is empty.
  std::fill(area.begin(), area.end(), CODE_END);
  std::copy(text.begin(), text.end(), area.begin());
  std::copy(tail.begin(), tail.end(), area.begin() + static_cast<std::ptrdiff_t>(text.size() + 1));
  if (const toml::node* file = t.get("scroll_rows")) read_scroll_rows(m, m.path(*file, "scroll_rows"), d, n);
}

void read_raw(const Manifest& m, const toml::table& t, IntroData d) {
  std::vector<std::string> allowed;
  for (const Field& f : layout::all) allowed.push_back(raw_key(f));
  m.only_keys(t, "[raw]", allowed);
  // Goes through the layout's fields and not the manifest's keys, so the files are read in layout
  // order, however the section lists them.
  for (const Field& f : layout::all) {
    const toml::node* file = t.get(raw_key(f));
    if (file == nullptr) continue;
    const std::filesystem::path path = m.path(*file, raw_key(f));
    m.note(f.offset, *file, "[raw] " + raw_key(f));
    const std::vector<std::uint8_t> bytes = m.read(path, f.bytes, raw_key(f));
    // A raw file replaces its field whole. A shorter one would leave a mix of the file and the
    // earlier value.
    if (bytes.size() != f.bytes) {
      throw SourceError(path.string(), std::to_string(bytes.size()) + " bytes; " + raw_key(f) + " holds exactly " +
                                           std::to_string(f.bytes));
    }
    std::copy(bytes.begin(), bytes.end(), d.area(f).begin());
  }
}

// [page]: how an exported page presents the intro.
std::string read_page(const Manifest& m, const toml::table& t) {
  m.only_keys(t, "[page]", {"title"});
  const toml::node* n = t.get("title");
  if (n == nullptr) return {};
  std::string title = m.string(*n, "title", "the page's title as a string");
  if (title.empty()) m.fail(*n, "title is empty; expected the page's title (or no title: the folder's name)");
  // Counts UTF-8 bytes, not characters, so accented letters use up the allowance faster.
  if (title.size() > kMaxPageTitleBytes) {
    m.fail(*n, "title has " + std::to_string(title.size()) + " bytes; at most " + std::to_string(kMaxPageTitleBytes) + " fit");
  }
  // The cast matters: where char is signed, the bytes of a UTF-8 letter are negative, so without
  // it they would compare below 0x20 and an accented title would be refused as having control
  // characters.
  if (std::any_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    m.fail(*n, "title has a control character (a line break or a tab); expected one line of text");
  }
  return title;
}

// [music]: the module that plays beside the intro. It is read and checked
// here, so that a module that cannot play is refused at its line like every
// other source; the block never holds it.
audio::Music read_music(const Manifest& m, const toml::table& t) {
  m.only_keys(t, "[music]", {"file", "volume", "loop", "start_order"});
  const toml::node* file = t.get("file");
  if (file == nullptr) m.fail(t, "[music] has no file; expected file = \"tune.mod\" (a MOD, S3M, XM, IT, ... module)");
  const std::filesystem::path path = m.path(*file, "file");
  audio::Music music;
  music.name = path.string();
  base::ReadResult read = m.read_bounded(path, audio::kMaxModuleBytes, "a tracker module");
  // read_bounded hands the error back instead of throwing, so the failure is told at the
  // manifest's `file` value, as the module errors below are.
  if (!read.ok()) m.fail(*file, "music " + music.name + ": " + read.error);
  music.module = std::move(read.bytes);
  audio::ModuleInfo info;
  try {
    info = audio::describe_module(music.module);
  } catch (const audio::ModuleError& e) {
    m.fail(*file, "music " + music.name + ": " + e.what());
  }
  if (const toml::node* n = t.get("volume")) music.volume = m.integer(*n, "volume", 0, 100);
  if (const toml::node* n = t.get("loop")) {
    if (!n->is_boolean()) m.fail(*n, "loop is " + std::string(type_name(*n)) + "; expected true or false");
    music.loop = *n->value<bool>();
  }
  if (const toml::node* n = t.get("start_order")) {
    music.start_order = m.integer(*n, "start_order", 0, 65'535);
    // Orders count from 0, so a module with 20 takes 0 to 19 and 20 is refused. The upper limit
    // depends on the module, which is why the module is examined before this key.
    if (*music.start_order >= info.orders) {
      m.fail(*n, "start_order = " + std::to_string(*music.start_order) + " is past the module's last order; " +
                     music.name + " has " + std::to_string(info.orders) + " (0 to " + std::to_string(info.orders - 1) + ")");
    }
  }
  return music;
}

}  // namespace

std::string intro_name(const std::filesystem::path& manifest, const BuildNotes& notes) {
  if (!notes.page_title.empty()) return notes.page_title;
  std::error_code ec;
  // Made absolute first, because a bare "intro.toml" has an empty parent path and so no folder
  // name. A manifest in the root folder still has none, and falls back to "intro".
  const std::filesystem::path folder = std::filesystem::absolute(manifest, ec).parent_path();
  const std::string name = ec ? std::string() : folder.filename().string();
  return name.empty() ? "intro" : name;
}

std::unique_ptr<Block> build_block(const std::filesystem::path& manifest_path, const BuildOptions& options,
                                   BuildNotes* report) {
  // Reset before anything can throw, with the manifest as the first input. A build that fails part
  // way still leaves the list of sources reached so far, while the title, warnings and music stay
  // empty.
  if (report != nullptr) *report = {{}, {manifest_path}, {}, {}};
  const Manifest m(manifest_path, options);
  if (report != nullptr) m.record_inputs(&report->inputs);
  BuildSources sources;
  sources.manifest = m.file();
  m.record_fields(&sources.fields);
  const toml::table& root = m.root();
  m.only_keys(root, "the manifest",
              {"picture", "palette", "message", "fonts", "settings", "scroller1", "scroller2", "raw", "music",
               "page"});
  auto block = make_block();
  // `d` is a view onto the block on the heap, so what the readers write through it lands in the
  // block that is returned.
  IntroData d(*block);
  // Comes before the readers, which overwrite just what the manifest names; what it leaves out
  // stays at these defaults.
  apply_built_defaults(d);
  std::vector<std::string> notes;
  sources.cycle = {m.file()};
  if (const toml::table* t = m.table(root, "message")) read_message(m, *t, d);
  // The picture goes before [palette] and the scrollers: the ramps are checked against the entries
  // it uses, and automatic row colours are chosen against its pixels and palette.
  if (const toml::table* t = m.table(root, "picture")) read_picture(m, *t, d, sources.palette, notes);
  read_fonts(m, root.get("fonts"), d);
  if (const toml::table* t = m.table(root, "settings")) {
    read_settings(m, *t, d);
    // The first of these keys that is present, in this order, gives the place for messages about
    // the cycle. With none of them the place names the manifest alone.
    for (const char* key : {"cycle_first_index", "cycle_enabled", "cycle_source_offset", "cycle_length"}) {
      if (const toml::node* n = t->get(key)) {
        sources.cycle = {m.file(), static_cast<int>(n->source().begin.line), static_cast<int>(n->source().begin.column)};
        break;
      }
    }
  }
  // Follows [settings], so a cycle given here overrides the cycle_ keys there, in the block's
  // fields and in the place messages use.
  if (const toml::table* t = m.table(root, "palette")) read_palette(m, *t, d, sources.palette, sources.cycle, notes);
  for (const Scroller n : kScrollers) {
    sources.scrollers[n.index()].table = {m.file()};
    sources.scrollers[n.index()].row_colours = {m.file()};
    if (const toml::table* t = m.table(root, "scroller" + std::to_string(n.number()))) {
      sources.scrollers[n.index()].table = m.place(*t);
      read_scroller(m, *t, d, n, sources.scrollers[n.index()], sources.palette, notes);
    }
    // speed and words_per_row follow speed_index; the limits demand it.
    const std::uint16_t index = d.speed_index(n);
    // Done for both scrollers, whether or not the manifest has a table for them. The values come
    // from the block's own tables as they stand now, before [raw]; a raw file that changes the
    // index or a table does not bring them up to date, and the limits then judge the mismatch.
    d.speed(n) = d.speed_table()[index];
    d.words_per_row(n) = d.words_table()[index];
  }
  // Last of the steps that write to the block, so a raw file wins over whatever another section
  // put in the same field.
  if (const toml::table* t = m.table(root, "raw")) read_raw(m, *t, d);
  std::string page_title;
  if (const toml::table* t = m.table(root, "page")) page_title = read_page(m, *t);
  std::optional<audio::Music> music;
  if (const toml::table* t = m.table(root, "music")) {
    music = read_music(m, *t);
    // A refusal is told as a warning and the music is kept in the report, so the build goes on.
    // music_warning is asked only when music_refusal is set and had nothing to object to.
    if (options.music_refusal != nullptr) {
      if (const std::string why = options.music_refusal(*music); !why.empty()) {
        notes.push_back(place_text(m.place(*t)) + ": warning: INTRO.EXE (" + std::string(exe_maker(options.front_end)) +
                        ") will not play this music: " + why + ", or " + std::string(exe_without_music(options.front_end)) +
                        " (a tracker converts a module: Schism Tracker, Debian's schism, or MilkyTracker, "
                        "milkytracker, opens it and saves it in another format)");
      } else if (options.music_warning != nullptr) {
        if (const std::string w = options.music_warning(*music); !w.empty()) {
          notes.push_back(place_text(m.place(*t)) + ": warning: " + w);
        }
      }
    }
  }
  // Told at the values and codes that break them, each with its own place.
  const std::vector<std::pair<SourcePlace, std::string>> broken = limits_at_sources(d, sources, m.file());
  // A single broken limit is thrown at its own place, like any other source error. Several are
  // gathered into one error under the manifest's name, with a line for each, so they can be dealt
  // with in one go.
  if (broken.size() == 1) {
    const auto& [place, what] = broken.front();
    throw SourceError(place.file, place.line, place.column, what);
  }
  if (!broken.empty()) {
    std::string what = "the block would break " + std::to_string(broken.size()) + " limits:";
    for (const auto& [place, text] : broken) what += "\n  " + place_text(place) + ": " + text;
    throw SourceError(m.file(), what);
  }
  // Filled in once the limits hold. A caller that passes no report gets the block without the
  // warnings, the title or the music.
  if (report != nullptr) {
    report->page_title = std::move(page_title);
    report->warnings = std::move(notes);
    // These look at the finished block, [raw] included, and follow the notes collected while the
    // sections were read.
    for (std::string& w : source_warnings(d, sources)) report->warnings.push_back(std::move(w));
    // DOS prints the message up to its first "$"; one inside it is allowed
    // (a block may want it) but rarely meant.
    if (plain_exit_message(d).size() < kExitMessageBytes) {
      // A message with no "$" comes back at its full length, padding included, so a shorter one
      // means it was cut at a "$".
      report->warnings.push_back(m.file() + ": warning: the closing message has a \"$\"; only what stands before it is printed");
    }
    if (const std::string w = terminator_warning(*block); !w.empty()) report->warnings.push_back(m.file() + ": " + w);
    report->music = std::move(music);
  }
  return block;
}

}  // namespace intro::kit
