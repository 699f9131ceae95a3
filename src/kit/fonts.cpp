// Font formats and styles.
#include "kit/fonts.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include <zlib.h>

#include "base/cp437.hpp"
#include "kit/images.hpp"
#include "kit/source_error.hpp"

namespace intro::kit {
namespace {

// A glyph is 16 rows of one byte, with the highest bit as the leftmost pixel. Glyph g starts at
// byte g * 16 of a Font.
constexpr std::size_t kGlyphBytes = 16;

std::string hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

// A carriage return is dropped at the end but not at the start. The result is a view into the
// caller's text, not a copy.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Reads decimal, or hex after 0x: "65" and "0x41" both give 65. The whole of `s` must be digits; a
// sign, a space or a bare "0x" gives nullopt.
std::optional<unsigned> parse_code(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned v = 0;
  std::size_t i = 0;
  unsigned base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    i = 2;
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    unsigned d = 0;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    v = v * base + d;
    // Tested after each digit, so `v` is at most 0xFFFF before the next multiplication and cannot
    // overflow however long the text is.
    if (v > 0xFFFF) return std::nullopt;
  }
  return v;
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  // The top byte is made unsigned before its shift, because 24 places could push it into the sign
  // bit of an int. The caller must see to it that four bytes lie at `at`.
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Places the font's glyphs at code page 437 positions. `unicode_of` lists,
// per glyph, the characters it shows; the first glyph that shows a
// position's character wins.
Font map_to_cp437(std::span<const std::uint8_t> glyphs, std::size_t count,
                  const std::vector<std::vector<char32_t>>& unicode_of) {
  // Starts out all zero, so a position for which no glyph is found stays blank.
  Font font{};
  // Without a table the glyphs are taken in their own order. Of a font of 512 the first 256 are
  // used, and a shorter font leaves the rest blank.
  if (unicode_of.empty()) {
    std::memcpy(font.data(), glyphs.data(), std::min<std::size_t>(count, 256) * kGlyphBytes);
    return font;
  }
  std::map<char32_t, std::size_t> glyph_for;
  for (std::size_t g = 0; g < unicode_of.size() && g < count; ++g) {
    // emplace keeps an entry that is already there, which is how the first glyph wins.
    for (char32_t u : unicode_of[g]) glyph_for.emplace(u, g);
  }
  for (unsigned pos = 0; pos < 256; ++pos) {
    const char32_t u = base::cp437_to_unicode(static_cast<std::uint8_t>(pos));
    auto found = glyph_for.find(u);
    // The characters ASCII controls stand for in fonts that list them as such.
    if (found == glyph_for.end() && pos < 0x20) found = glyph_for.find(static_cast<char32_t>(pos));
    // Position 0xFF is the no-break space; a font that does not list it lends its ordinary space.
    if (found == glyph_for.end() && pos == 0xFF) found = glyph_for.find(0x20);
    if (found == glyph_for.end()) continue;
    std::memcpy(font.data() + pos * kGlyphBytes, glyphs.data() + found->second * kGlyphBytes, kGlyphBytes);
  }
  return font;
}

// Reads the mode and height bytes without a length check: parse_psf has made sure of the four
// header bytes.
Font parse_psf1(std::span<const std::uint8_t> b, const std::string& file) {
  const std::uint8_t mode = b[2];
  const std::size_t height = b[3];
  // The lowest mode bit doubles the number of glyphs from 256 to 512.
  const std::size_t count = (mode & 0x01) ? 512 : 256;
  if (height != 16) {
    throw SourceError(file, "a PSF1 font of 8 x " + std::to_string(height) + " glyphs; expected 8 x 16");
  }
  // With 256 glyphs that is at least 4 + 256 * 16 = 4,100 bytes.
  if (b.size() < 4 + count * height) throw SourceError(file, "a PSF1 font cut short");
  const auto glyphs = b.subspan(4, count * height);
  std::vector<std::vector<char32_t>> unicode_of;
  // The table follows the glyphs and holds one list per glyph of 16-bit values, low byte first.
  // 0xFFFF ends a glyph's list.
  if (mode & 0x06) {
    unicode_of.resize(count);
    std::size_t at = 4 + count * height;
    for (std::size_t g = 0; g < count && at + 1 < b.size(); ++g) {
      bool in_sequence = false;
      while (at + 1 < b.size()) {
        const unsigned v = static_cast<unsigned>(b[at] | (b[at + 1] << 8));
        at += 2;
        if (v == 0xFFFF) break;
        // 0xFFFE starts sequences of several characters. A code page position shows a single
        // character, so everything from here to the end of the glyph's list is passed over.
        if (v == 0xFFFE) in_sequence = true;
        else if (!in_sequence) unicode_of[g].push_back(v);
      }
    }
  }
  return map_to_cp437(glyphs, count, unicode_of);
}

Font parse_psf2(std::span<const std::uint8_t> b, const std::string& file) {
  // The fields read below lie within the first 32 bytes, so this must come first.
  if (b.size() < 32) throw SourceError(file, "a PSF2 font cut short");
  const std::uint32_t header = le32(b, 8);
  const std::uint32_t flags = le32(b, 12);
  const std::uint32_t count = le32(b, 16);
  const std::uint32_t glyph_bytes = le32(b, 20);
  const std::uint32_t height = le32(b, 24);
  const std::uint32_t width = le32(b, 28);
  if (width != 8 || height != 16) {
    throw SourceError(file, "a PSF2 font of " + std::to_string(width) + " x " + std::to_string(height) +
                                " glyphs; expected 8 x 16");
  }
  if (glyph_bytes != 16) {
    throw SourceError(file, "a PSF2 font of 8 x 16 glyphs with a broken header: it gives " + std::to_string(glyph_bytes) +
                                " bytes a glyph; an 8 x 16 glyph has 16");
  }
  // The glyphs start where the header says it ends, which may be past byte 32. The limit on
  // `count` keeps the glyph data to 1 MB at most before its size is compared with the file's.
  if (header < 32 || count == 0 || count > 65536 || b.size() < header + std::size_t{count} * 16) {
    throw SourceError(file, "a PSF2 font cut short or with a broken header");
  }
  const auto glyphs = b.subspan(header, std::size_t{count} * 16);
  std::vector<std::vector<char32_t>> unicode_of;
  if (flags & 0x01) {
    unicode_of.resize(count);
    // The same kind of table as in PSF1, but in UTF-8, with the single bytes 0xFF and 0xFE as
    // markers; neither occurs in UTF-8 text.
    std::size_t at = header + std::size_t{count} * 16;
    const std::string_view table(reinterpret_cast<const char*>(b.data()), b.size());
    for (std::size_t g = 0; g < count && at < b.size(); ++g) {
      bool in_sequence = false;
      while (at < b.size()) {
        const std::uint8_t c = b[at];
        if (c == 0xFF) {
          ++at;
          break;
        }
        if (c == 0xFE) {
          in_sequence = true;
          ++at;
          continue;
        }
        // Characters of a sequence are decoded too, to get past them, and then dropped. The loop
        // relies on decode_utf8 to move `at` forward, as nothing else here steps over a character.
        const std::optional<char32_t> u = base::decode_utf8(table, at);
        if (u && !in_sequence) unicode_of[g].push_back(*u);
      }
    }
  }
  return map_to_cp437(glyphs, count, unicode_of);
}

// Unpacks gzip data in memory, every member of it as gzip(1) does, refusing
// more than kMaxFontFileBytes out.
std::vector<std::uint8_t> gunzip(std::span<const std::uint8_t> in, const std::string& name) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw SourceError(name, "cannot unpack gzip data");
  std::vector<std::uint8_t> out;
  std::uint8_t buf[16384];
  // zlib declares its input pointer without const; inflate reads through it and does not write.
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int ret = Z_OK;
  for (;;) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    ret = inflate(&z, Z_NO_FLUSH);
    // The last call of a member returns Z_STREAM_END and may still deliver bytes, so that code
    // goes on to the insert below.
    if (ret != Z_OK && ret != Z_STREAM_END) break;
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    // Tested after each piece of at most 16,384 bytes, so a small file cannot unpack without limit
    // in memory. The zlib state has no destructor and must be freed before the throw.
    if (out.size() > kMaxFontFileBytes) {
      inflateEnd(&z);
      throw SourceError(name, "gzip data that unpacks to more than " + std::to_string(kMaxFontFileBytes) +
                                  " bytes; expected a font of at most that");
    }
    if (ret == Z_STREAM_END) {
      // Zeros after the last member are padding, as gzip(1) takes them.
      if (std::all_of(z.next_in, z.next_in + z.avail_in, [](Bytef b) { return b == 0; })) break;
      // The reset keeps the input position, so the next round starts at the following member and
      // its output is added to the same vector.
      if (inflateReset(&z) != Z_OK) break;  // the next member
      ret = Z_OK;
      continue;
    }
    // With the input used up and room left in the buffer, nothing more can come. `ret` is not
    // Z_STREAM_END then, so the data is reported as broken below. A full buffer goes round again,
    // since zlib may hold more output.
    if (z.avail_in == 0 && z.avail_out != 0) break;  // cut short
  }
  inflateEnd(&z);
  if (ret != Z_STREAM_END) throw SourceError(name, "broken gzip data");
  return out;
}

using Rows = std::array<std::uint8_t, 16>;

Rows glyph_rows(const Font& f, std::size_t g) {
  Rows r{};
  std::memcpy(r.data(), f.data() + g * 16, 16);
  return r;
}

}  // namespace

// Comments and blank lines are allowed between glyphs but not inside one: after a glyph line the
// next 16 lines are taken as its rows, as they stand. Glyphs may come in any order, and those not
// given stay blank.
Font parse_font_text(std::string_view text, const std::string& file) {
  Font font{};
  std::array<bool, 256> seen{};
  int line_no = 0;
  std::size_t at = 0;
  // Hands out the next line without its line end and counts it for the error messages. A last line
  // without a newline still counts; `at` then ends up one past the text's size, hence the >= test.
  auto next_line = [&](std::string_view& line) {
    if (at >= text.size()) return false;
    const std::size_t end = std::min(text.find('\n', at), text.size());
    line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    ++line_no;
    return true;
  };
  std::string_view line;
  while (next_line(line)) {
    const std::string_view t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    // A lone "glyph" passes here, so that the test of the code below can report the missing code.
    if (t.substr(0, 6) != "glyph " && t != "glyph") {
      throw SourceError(file, line_no, 1, "'" + std::string(t.substr(0, 20)) + "'; expected 'glyph CODE' to start a glyph");
    }
    std::string_view rest = trim(t.substr(5));
    // The first word after "glyph" is the code and the rest of the line is ignored, so the
    // character that font_to_text adds does no harm: "glyph 0x41 A" gives 65.
    const std::string_view code_text = rest.substr(0, rest.find_first_of(" \t"));
    const std::optional<unsigned> code = parse_code(code_text);
    // Searched for in the untrimmed line, so that the column, counted from 1, includes any indent.
    // With no code it points at the word "glyph".
    const int code_column = static_cast<int>(line.find(code_text.empty() ? "glyph" : code_text) + 1);
    if (!code || *code > 255) {
      throw SourceError(file, line_no, code_column, "glyph code '" + std::string(code_text) + "'; expected 0 to 255 (decimal or 0xNN)");
    }
    if (seen[*code]) throw SourceError(file, line_no, code_column, "glyph " + hex2(*code) + " is given twice");
    seen[*code] = true;
    for (int row = 0; row < 16; ++row) {
      if (!next_line(line)) {
        throw SourceError(file, line_no, 0, "glyph " + hex2(*code) + " ends after " + std::to_string(row) + " rows; expected 16");
      }
      // The row is not trimmed, so a space at its end counts as a ninth cell and is refused.
      if (line.size() != 8) {
        throw SourceError(file, line_no, 1, "row " + std::to_string(row) + " of glyph " + hex2(*code) + " has " +
                                               std::to_string(line.size()) + " cells; expected 8 of '.' and '#'");
      }
      std::uint8_t bits = 0;
      for (int x = 0; x < 8; ++x) {
        const char c = line[static_cast<std::size_t>(x)];
        // The leftmost cell is the highest bit: "..##...." gives 0x20 | 0x10 = 0x30.
        if (c == '#') bits = static_cast<std::uint8_t>(bits | (0x80 >> x));
        else if (c != '.') {
          throw SourceError(file, line_no, x + 1, std::string("cell '") + c + "'; expected '.' (clear) or '#' (set)");
        }
      }
      font[*code * 16 + static_cast<unsigned>(row)] = bits;
    }
  }
  return font;
}

std::string font_to_text(const Font& font) {
  std::string out = "# 8 x 16 font: 'glyph CODE' then 16 rows of 8 cells, '#' set, '.' clear; glyphs not listed are blank\n";
  for (unsigned g = 0; g < 256; ++g) {
    const Rows rows = glyph_rows(font, g);
    // A blank glyph can be left out, as parse_font_text gives an unlisted glyph the same zero
    // rows.
    if (std::all_of(rows.begin(), rows.end(), [](std::uint8_t b) { return b == 0; })) continue;
    out += "\nglyph " + hex2(g) + " ";
    // The character is there for the reader of the file; the parser goes by the code. Position 0
    // gets a '?' in place of its own character.
    base::append_utf8(out, g == 0 ? U'?' : base::cp437_to_unicode(static_cast<std::uint8_t>(g)));
    out += '\n';
    for (std::uint8_t bits : rows) {
      for (int x = 0; x < 8; ++x) out += (bits & (0x80 >> x)) ? '#' : '.';
      out += '\n';
    }
  }
  return out;
}

Font parse_psf(std::span<const std::uint8_t> bytes, const std::string& file) {
  // The length test also covers the header bytes that parse_psf1 reads unchecked.
  if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) return parse_psf1(bytes, file);
  if (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A && bytes[3] == 0x86) {
    return parse_psf2(bytes, file);
  }
  throw SourceError(file, "not a PSF1 or PSF2 font");
}

// Goes by content first and by extension after that. A PSF font is known by its first bytes
// whatever its name, and .txt is tested before the raw size, so a text of exactly 4,096 bytes is
// still read as text.
Font decode_font(std::span<const std::uint8_t> file_bytes, const std::string& name, std::string_view extension) {
  // Must live as long as `bytes`, which becomes a view into it once a gzip file is unpacked.
  std::vector<std::uint8_t> unpacked;
  std::span<const std::uint8_t> bytes = file_bytes;
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    unpacked = gunzip(bytes, name);
    bytes = unpacked;
  }
  if (bytes.size() >= 4 && ((bytes[0] == 0x36 && bytes[1] == 0x04) ||
                            (bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A && bytes[3] == 0x86))) {
    return parse_psf(bytes, name);
  }
  if (extension == ".txt") {
    return parse_font_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name);
  }
  // A raw font has no header to test; its size of 256 * 16 bytes is the one sign of it.
  if (bytes.size() == 4096) {
    Font font{};
    std::memcpy(font.data(), bytes.data(), 4096);
    return font;
  }
  throw SourceError(name, "a file of " + std::to_string(bytes.size()) +
                              " bytes that is not a PSF1 or PSF2 font; expected a .psf font, a raw 4,096-byte 8 x 16 "
                              "font or a .txt font in the glyph format");
}

Font load_font(const std::filesystem::path& path) {
  return decode_font(read_source(path, kMaxFontFileBytes, "a font"), path.string(), path.extension().string());
}

bool is_font_style(std::string_view style) {
  return std::find(kFontStyles.begin(), kFontStyles.end(), style) != kFontStyles.end();
}

// Works on each glyph by itself, from the unchanged rows in `in`, so a styled row does not affect
// the next one. A style that matches no branch would leave the glyphs blank; is_font_style tells
// whether a name is known.
Font apply_style(const Font& font, std::string_view style) {
  if (style == "plain") return font;
  Font out{};
  for (std::size_t g = 0; g < 256; ++g) {
    const Rows in = glyph_rows(font, g);
    // All rows laid over each other: bit 0 or bit 7 is set if any row of the glyph touches the
    // right or left edge. The italic style needs this for the whole glyph before it moves a row.
    unsigned all = 0;
    for (const std::uint8_t row : in) all |= row;
    Rows r{};
    for (std::size_t y = 0; y < 16; ++y) {
      const std::uint8_t row = in[y];
      if (style == "bold") {
        // Each stroke one pixel wider to the right, except into a gap of one
        // or two pixels: those stay, so m, w and the capitals keep their shape.
        const unsigned grown = (row >> 1) & ~(static_cast<unsigned>(row) << 1) & ~(static_cast<unsigned>(row) << 2);
        // 0x18 becomes 0x1C. In 0x48, whose strokes lie two pixels apart, the gap stays and only
        // the right stroke grows, which gives 0x4C.
        r[y] = static_cast<std::uint8_t>(row | grown);
      } else if (style == "italic") {
        // The top rows lean one pixel right and the bottom rows one pixel
        // left, each only where the glyph leaves that edge column free, so
        // no pixel falls out of the cell.
        if (y < 6 && (all & 0x01u) == 0) {
          r[y] = static_cast<std::uint8_t>(row >> 1);
        } else if (y >= 10 && (all & 0x80u) == 0) {
          r[y] = static_cast<std::uint8_t>(row << 1);
        } else {
          r[y] = row;
        }
      } else if (style == "outline") {
        // Gathers the pixels of this row and its two neighbours, along with those one column to
        // either side.
        unsigned around = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          const int yy = static_cast<int>(y) + dy;
          // Rows outside the cell do not exist, so the outline of a glyph that touches the top or
          // bottom edge is open there.
          if (yy < 0 || yy > 15) continue;
          const unsigned n = in[static_cast<std::size_t>(yy)];
          around |= n | (n << 1) | (n >> 1);
        }
        // Taking the glyph's own pixels away leaves the ring around it: a lone 0x10 gives 0x28 in
        // its own row and 0x38 above and below. The mask drops the bit that the left shift may
        // push out of the cell.
        r[y] = static_cast<std::uint8_t>(around & 0xFFu & ~static_cast<unsigned>(row));
      } else if (style == "shadow") {
        // The shadow falls one pixel down and one to the right, so it comes from the row above:
        // 0x80 there adds 0x40 here. The top row gets none.
        const unsigned above = y > 0 ? in[y - 1] : 0;
        r[y] = static_cast<std::uint8_t>(row | (above >> 1));
      }
    }
    std::memcpy(out.data() + g * 16, r.data(), 16);
  }
  return out;
}

std::vector<std::uint8_t> font_sheet_png(const Font& font) {
  IndexedImage sheet;
  // Cells of 8 x 16 with a line of one pixel between them and around the edge: 16 * 9 + 1 = 145
  // wide and 16 * 17 + 1 = 273 high.
  sheet.width = 16 * 9 + 1;
  sheet.height = 16 * 17 + 1;
  // Filled with colour 1, the grid; the glyph cells are then painted over it, so the lines are
  // what is left.
  sheet.pixels.assign(static_cast<std::size_t>(sheet.width * sheet.height), 1);
  sheet.palette_entries = 3;
  // Three RGB entries: black for clear pixels, a dull blue for the grid and white for set pixels.
  const std::uint8_t colours[9] = {0, 0, 0, 80, 80, 120, 255, 255, 255};
  std::memcpy(sheet.palette.data(), colours, 9);
  for (std::size_t g = 0; g < 256; ++g) {
    // Sixteen glyphs to a row, in code order: glyph 0x41 is in column 1 of row 4, so its cell
    // starts at x 10, y 69.
    const std::size_t x0 = (g % 16) * 9 + 1;
    const std::size_t y0 = (g / 16) * 17 + 1;
    for (std::size_t y = 0; y < 16; ++y) {
      const std::uint8_t bits = font[g * 16 + y];
      for (std::size_t x = 0; x < 8; ++x) {
        sheet.pixels[(y0 + y) * static_cast<std::size_t>(sheet.width) + x0 + x] = (bits & (0x80 >> x)) ? 2 : 0;
      }
    }
  }
  return encode_png(sheet);
}

}  // namespace intro::kit
