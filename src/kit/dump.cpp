// introkit dump.
#include "kit/dump.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "base/output_file.hpp"
#include "base/signals.hpp"
#include "kit/block_text.hpp"
#include "kit/defaults.hpp"
#include "kit/images.hpp"
#include "kit/markup.hpp"
#include "kit/new_intro.hpp"
#include "kit/source_error.hpp"
#include "scroller/step_scroller.hpp"

namespace intro::kit {
namespace {

namespace fs = std::filesystem;

// Both areas belong to the same field, so they have one length and b needs no end of its own.
bool same_area(ConstIntroData a, ConstIntroData b, const Field& f) {
  return std::equal(a.area(f).begin(), a.area(f).end(), b.area(f).begin());
}

// An empty string from write_output_file means success. SourceError takes the path and the reason
// apart, so a path already at the front of the reason is cut off to keep it from being told twice.
void write(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const std::string err = base::write_output_file(path.string(), bytes);
  const std::string prefix = path.string() + ": ";
  if (!err.empty()) throw SourceError(path.string(), err.rfind(prefix, 0) == 0 ? err.substr(prefix.size()) : err);
}

void write(const fs::path& path, std::string_view text) {
  write(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Writes a block out as editable sources, then builds them back to prove that nothing was lost.
// The write_ methods also record what they found (sources_, base_, tails_, rows_), and
// manifest_text() names files by those records, so it has to run after them.
class Dumper {
 public:
  // The block is held by reference and must outlive the Dumper. The default block is there for
  // comparison: manifest_text() leaves out settings that equal it.
  Dumper(const Block& block, const fs::path& dir, FrontEnd front) : block_(block), d_(block), dir_(dir), front_(front) {
    defaults_ = make_block();
    apply_built_defaults(IntroData(*defaults_));
  }

  void run() {
    fs::create_directories(dir_ / "fonts");
    fs::create_directories(dir_ / "texts");
    // The picture comes first because write_texts() colours its strip images with the palette8_
    // set here.
    write_picture();
    write_fonts();
    write_texts();
    std::string manifest = manifest_text();
    // The manifest has to be on disk before build_block can read it back along with the files it
    // names.
    write(dir_ / "intro.toml", manifest);
    // Whatever the editable forms did not give back goes in as raw bytes.
    std::unique_ptr<Block> rebuilt = build_block(dir_ / "intro.toml");
    std::string raw;
    // A field that differs in one byte is stored whole, so its raw file stands on its own.
    for (const Field& f : layout::all) {
      if (same_area(ConstIntroData(*rebuilt), d_, f)) continue;
      fs::create_directories(dir_ / "raw");
      const std::string name = "raw/" + raw_key(f) + ".bin";
      write(dir_ / name, d_.area(f));
      raw += raw_key(f) + " = " + quote(name) + "\n";
    }
    if (!raw.empty()) {
      manifest += "\n# Bytes with no editable form above, as they stand in the block.\n[raw]\n" + raw;
      write(dir_ / "intro.toml", manifest);
      // The second build reads the manifest with its [raw] section, so the check below tests the
      // sources as they finally stand.
      rebuilt = build_block(dir_ / "intro.toml");
    }
    // Compares the whole block rather than field by field. A throw here makes dump_block drop the
    // staging folder, so sources that do not match never reach the destination.
    if (*rebuilt != block_) throw SourceError(dir_.string(), "the dump does not build back into the same block");
  }

 private:
  void write_picture() {
    IndexedImage image;
    image.width = vga::kWidth;
    image.height = vga::kHeight;
    image.pixels.assign(d_.picture().begin(), d_.picture().end());
    image.palette_entries = 256;
    image.palette = vga::palette_to_8bit(d_.picture_palette().first<kPaletteBytes>());
    write(dir_ / "picture.png", encode_png(image));
    // Kept for the strip images in write_texts(), so that they show the same colours as the
    // picture.
    palette8_ = image.palette;
  }

  void write_fonts() {
    sources_ = font_sources(d_);
    // A font that others are styles of is the base font, as in the default
    // intro's sources, if it is the only one.
    std::size_t bases = 0;
    for (std::size_t k = 0; k < kFontCount; ++k) {
      // Font k is a base if some font is made from its file in a style other than plain. If fonts
      // 2 to 5 are all styles of font 1, only k = 0 passes, and its file becomes fonts/base.txt.
      const bool is_base = std::any_of(sources_.begin(), sources_.end(),
                                       [&](const FontSource& s) { return s.file_of == k && s.style != "plain"; });
      if (is_base) {
        ++bases;
        base_ = k;
      }
    }
    // With several bases the loop has left the last one in base_. kFontCount equals no font's
    // index, so font_file() then numbers every file.
    if (bases != 1) base_ = kFontCount;
    for (std::size_t k = 0; k < kFontCount; ++k) {
      const Font font = font_of(d_, k);
      // A font derived from another gets no text file, since the manifest gives the source's file
      // and a style. The PNG sheet is written for each font, but the manifest does not name it:
      // edits to it change nothing in a build.
      if (sources_[k].file_of == k) write(dir_ / font_file(k), font_to_text(font));
      write(dir_ / ("fonts/font" + std::to_string(k + 1) + ".png"), font_sheet_png(font));
    }
  }

  std::string font_file(std::size_t k) const {
    return k == base_ ? "fonts/base.txt" : "fonts/font" + std::to_string(k + 1) + ".txt";
  }

  void write_texts() {
    for (const Scroller n : kScrollers) {
      const std::span<const std::uint8_t> text = d_.text(n);
      const std::optional<std::size_t> end = find_text_end(text);
      // The end marker is what divides the editable text from the tail, so without one there is
      // nothing sound to write. describe_text shows such a text whole instead.
      if (!end) throw SourceError(dir_.string(), "text " + std::to_string(n.number()) + " has no CODE_END; run introkit check");
      const std::string stem = "texts/scroller" + std::to_string(n.number());
      write(dir_ / (stem + ".txt"), render_markup(text.first(*end)));
      // The tail is what follows CODE_END, less the run of CODE_END fill at its close: bytes 5, 0,
      // CODE_END, CODE_END leave 5, 0. If only fill follows, the tail is empty and no file is
      // written.
      std::span<const std::uint8_t> tail = text.subspan(*end + 1);
      while (!tail.empty() && tail.back() == CODE_END) tail = tail.first(tail.size() - 1);
      tails_[n.index()] = !tail.empty();
      if (tails_[n.index()]) write(dir_ / (stem + ".tail.bin"), tail);
      const std::span<const std::uint8_t> rows = d_.scroll_rows(n);
      // Strip rows that are all zero get no image and no scroll_rows key; one byte other than zero
      // is enough to write the whole strip.
      rows_[n.index()] = std::any_of(rows.begin(), rows.end(), [](std::uint8_t b) { return b != 0; });
      if (rows_[n.index()]) {
        IndexedImage image;
        // Each byte of the strip is one pixel, a palette index, so the image is as wide as a row
        // has bytes.
        image.width = static_cast<int>(kScrollRowBytes);
        image.height = static_cast<int>(kStripRows);
        image.pixels.assign(rows.begin(), rows.end());
        image.palette = palette8_;
        image.palette_entries = 256;
        write(dir_ / (stem + "_rows.png"), encode_png(image));
      }
    }
  }

  std::string manifest_text() const {
    const ConstIntroData def(*defaults_);
    std::string s = front_ == FrontEnd::studio
                        ? "# An intro block's sources: the preview plays what they build, and the\n"
                          "# block button gives the block.\n"
                        : "# An intro block's sources. introkit build this file -o BLOCK makes the block.\n";
    s += "# Paths are relative to this file; a key left out takes the value of the block as built.\n\n";
    s += "[picture]\nfile = \"picture.png\"\n\n";
    s += "[message]\ntext = " + quote(message_text(d_)) + "\n";
    // The terminator is written as a number because the byte may be one that does not print: a
    // zero byte gives terminator = 0.
    if (d_.message_terminator() != '$') s += "terminator = " + std::to_string(d_.message_terminator()) + "\n";
    for (std::size_t k = 0; k < kFontCount; ++k) {
      s += "\n[[fonts]]  # font " + std::to_string(k + 1) + "\n";
      // A styled font names the file of the font it derives from, so several entries can share one
      // file and differ only in style.
      s += "file = " + quote(font_file(sources_[k].file_of)) + "\n";
      if (sources_[k].style != "plain") s += "style = \"" + std::string(sources_[k].style) + "\"\n";
    }
    // A cycle over whole entries that rotates the picture's own colours
    // in place is written as [palette] cycle, the form a person writes.
    const std::size_t first = d_.cycle_first_index();
    const std::size_t length = d_.cycle_length();
    // The length and source offset are in bytes, the first index in entries. First 32, length 48
    // and offset 96 pass: 48 / 3 = 16 entries, 96 = 32 * 3, and 32 + 16 is within 256. Anything
    // else keeps the separate cycle_ keys, which can express it.
    const bool plain_cycle = d_.cycle_enabled() == kFlagEnabled && length >= 3 && length % 3 == 0 &&
                             d_.cycle_source_offset() == first * 3 && first + length / 3 <= 256;
    s += "\n[settings]\n";
    for (const SettingKey& k : kSharedSettings) {
      const std::string_view name = k.name;
      // The [palette] cycle line below stands for these keys, so they are not given twice.
      if (plain_cycle && name.substr(0, 6) == "cycle_") continue;
      // A setting equal to its default is left out, as the build fills it in, unless the key is
      // marked to be written always.
      if (k.always_dumped || !same_area(d_, def, *k.shared)) s += std::string(k.name) + " = " + value_text(d_, k, *k.shared) + "\n";
    }
    if (plain_cycle) {
      // The upper bound is inclusive: first 32 and 16 entries give from = 32, to = 47.
      s += "\n[palette]\ncycle = { from = " + std::to_string(first) + ", to = " + std::to_string(first + length / 3 - 1) + " }\n";
    }
    for (const Scroller n : kScrollers) {
      const std::string stem = "texts/scroller" + std::to_string(n.number());
      s += "\n[scroller" + std::to_string(n.number()) + "]\n";
      s += "text = " + quote(stem + ".txt") + "\n";
      if (tails_[n.index()]) s += "tail = " + quote(stem + ".tail.bin") + "  # bytes after CODE_END\n";
      s += "font = " + std::to_string(d_.font_offset(n) / kFontBytes + 1) + "\n";
      for (const SettingKey& k : kScrollerSettings) {
        const Field& f = ConstIntroData::pick(*k.pair, n);
        if (k.always_dumped || !same_area(d_, def, f)) s += std::string(k.name) + " = " + value_text(d_, k, f) + "\n";
      }
      if (rows_[n.index()]) s += "scroll_rows = " + quote(stem + "_rows.png") + "  # initial strip content\n";
    }
    s += "\n# The block has no music: a block file holds none.\n";
    s += commented_music_section(front_);
    return s;
  }

  const Block& block_;
  ConstIntroData d_;
  fs::path dir_;
  FrontEnd front_;
  std::unique_ptr<Block> defaults_;
  // The picture's palette at 8 bits a component, filled by write_picture().
  std::array<std::uint8_t, 768> palette8_{};
  std::array<FontSource, kFontCount> sources_{};
  // The index of the font saved as base.txt; kFontCount means there is none.
  std::size_t base_ = kFontCount;
  // Whether each scroller has a tail file and a strip image, by n.index(). Set in write_texts()
  // and read in manifest_text(), so that the manifest names only files that were written.
  bool tails_[2] = {false, false};
  bool rows_[2] = {false, false};
};

// A folder made beside (or inside) the dump's folder, removed unless kept,
// by a signal too.
class StagingFolder {
 public:
  StagingFolder(const fs::path& where, const std::string& stem, const std::string& shown) {
    std::string pattern = (where / base::temporary_pattern(stem, ".dump")).string();
    // mkdtemp writes the name it chose into pattern itself, which is why path_ is taken from
    // pattern afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
      const std::string err = errno == ENOSPC ? base::OutputFile::write_error(shown, where, errno)
                                              : shown + ": cannot write in " + where.string() + ": " + std::strerror(errno);
      // The message begins with the shown name and ": ", which is cut here because SourceError
      // gets the name separately.
      throw SourceError(shown, err.substr(shown.size() + 2));
    }
    path_ = pattern;
    on_signal_ = base::SignalCleanup::remove_folder(path_.string());
  }
  // After release() the path is empty and nothing is removed. The error code form of remove_all
  // keeps a failed removal from throwing out of a destructor.
  ~StagingFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, perhaps while the first is still in use.
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& path() const { return path_; }
  // Called once the folder has been renamed into place: neither the destructor nor a signal may
  // remove it from then on.
  void release() {
    path_.clear();
    on_signal_.release();
  }

 private:
  fs::path path_;
  base::SignalCleanup on_signal_;
};

// The folders a dump makes inside a folder that is there already: removed
// again, by a signal too, unless the dump is moved in.
class FoldersMade {
 public:
  ~FoldersMade() {
    std::error_code ignored;
    // Goes backwards because parents were recorded before the folders inside them.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove_all(*it, ignored);
  }
  // Climbs until it meets a folder that exists, then makes the rest from the top down. For a/b/c
  // with only a there, it makes and records a/b, then a/b/c; a itself is not recorded and so is
  // never removed.
  void make(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    if (folder.has_parent_path()) make(folder.parent_path());
    // Signals wait until the new folder is registered for removal; one arriving in between would
    // leave it behind.
    const base::HoldSignals hold;
    if (!fs::create_directory(folder, ec) && ec) throw SourceError(folder.string(), "cannot make the folder: " + ec.message());
    made_.push_back(folder);
    on_signal_.push_back(base::SignalCleanup::remove_folder(folder.string()));
  }
  void keep() {
    made_.clear();
    on_signal_.clear();
  }

 private:
  std::vector<fs::path> made_;
  std::vector<base::SignalCleanup> on_signal_;
};

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search goes on after the inserted text, so a replacement that contains the searched string
  // is not replaced again.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

}  // namespace

// There are two ways in. A new destination is made by renaming the finished staging folder; one
// that exists takes the files one by one, prepared first and then committed together. Either way
// the sources have been built back and checked before the destination gets them.
void dump_block(const Block& block, const std::filesystem::path& dir_name, bool force, FrontEnd front) {
  const std::string shown = dir_name.string();
  if (shown == "-") throw SourceError(shown, "a dump is a folder of files, not a stream; name a folder");
  fs::path dir = base::follow_links(dir_name.lexically_normal());
  // A name such as "out/" has an empty last part after normalising; its parent path is "out",
  // which gives the staging folder a proper stem.
  if (!dir.has_filename()) dir = dir.parent_path();
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  const bool exists = fs::exists(status);
  if (exists && !fs::is_directory(status)) throw SourceError(shown, "is not a folder; introkit dump writes a folder of sources");
  if (exists && !force && !fs::is_empty(dir, ec)) {
    throw SourceError(shown, "already holds files; dump into a new or empty folder, or add --force to replace the "
                             "files the dump writes (the others stay)");
  }
  // The sources are written and built back in a folder of their own first,
  // so that a failed dump leaves the destination as it was.
  const fs::path parent = exists ? dir : dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  // Declared before staging so that it is destroyed after it: on failure the staging folder goes
  // first, then the parents made to hold it.
  FoldersMade parents;
  if (!exists) parents.make(parent);
  StagingFolder staging(parent, dir.filename().string(), shown);
  try {
    Dumper(block, staging.path(), front).run();
  } catch (const std::exception& e) {
    // Told with the names the user gave, as "FILE: what".
    const std::string told = replace_all(e.what(), staging.path().string(), dir_name.string());
    // Splits "FILE: what" at the first colon and space, so that the error names the file at fault
    // and not just the dump's folder.
    const std::size_t colon = told.find(": ");
    if (colon == std::string::npos) throw SourceError(shown, told);
    throw SourceError(told.substr(0, colon), told.substr(colon + 2));
  }
  if (!exists) {
    // mkdtemp makes a folder for its owner alone, so it gets the mode a plain new folder would
    // have: a mask of 022 gives 0755. The mask can be read only by setting it, hence the change to
    // 0 and straight back.
    const auto mask = ::umask(0);
    ::umask(mask);
    fs::permissions(staging.path(), static_cast<fs::perms>(0777 & ~static_cast<unsigned>(mask)), ec);
    // Renamed and no longer the signal's to remove, in one step a signal cannot split.
    const base::HoldSignals hold;
    // Staging was made in the destination's parent, so this moves the folder within one directory,
    // with all its files at once.
    fs::rename(staging.path(), dir, ec);
    if (ec) throw SourceError(shown, "cannot make the folder: " + ec.message());
    staging.release();
    // The parents now hold the finished dump, so they must outlive this call.
    parents.keep();
    return;
  }
  // Into a folder that is there already: every file by the rules of any
  // output, each written beside the file it replaces first, then all moved
  // in together, so that a failure or a signal at any point leaves the
  // folder as it was, or holding the whole dump.
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(staging.path())) {
    // Paths are kept relative so that they can be joined to the staging folder for reading and to
    // the destination for writing. Folders are not listed, as they are made from the files' parent
    // paths.
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(staging.path()));
  }
  // Directory iteration has no set order; sorting makes the files go out in the same order each
  // time.
  std::sort(files.begin(), files.end());
  FoldersMade folders;
  // Declared after folders, so on failure the pending outputs are destroyed before the folders
  // that hold them are removed.
  std::vector<std::unique_ptr<base::OutputFile>> outputs;
  for (const fs::path& relative : files) {
    folders.make((dir / relative).parent_path());
    std::ifstream in(staging.path() / relative, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Built from the name the user gave, so that errors show it, while the folders above are made
    // under the path with links followed.
    const std::string name = (dir_name / relative).string();
    auto out = std::make_unique<base::OutputFile>(name, base::OutputRules{
        .binary = false, .needs_seek = "is not a regular file; a dump replaces files only, not a device or a FIFO"});
    // This writes and closes the new content only; the file it is to replace stays until the
    // commit below. Any failure before that leaves the old files as they were.
    if (out->file() == nullptr || !out->write(bytes) || !out->close()) {
      const std::string prefix = name + ": ";
      const std::string& err = out->error();
      throw SourceError(name, err.rfind(prefix, 0) == 0 ? err.substr(prefix.size()) : err);
    }
    outputs.push_back(std::move(out));
  }
  // Plain pointers for the commit; outputs still owns the files and has to live past it.
  std::vector<base::OutputFile*> all;
  for (const auto& out : outputs) all.push_back(out.get());
  // An empty string means that every file was moved in.
  if (const std::string err = base::OutputFile::commit_together(all); !err.empty()) {
    const std::size_t colon = err.find(": ");
    throw SourceError(colon == std::string::npos ? shown : err.substr(0, colon),
                      colon == std::string::npos ? err : err.substr(colon + 2));
  }
  // Reached only after the commit, so new subfolders stay. Staging is not released on this path:
  // its files were copied, and its destructor removes them.
  folders.keep();
}

}  // namespace intro::kit
