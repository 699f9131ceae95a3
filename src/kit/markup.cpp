// Reading and writing the scroll text markup.
#include "kit/markup.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/cp437.hpp"
#include "kit/nearest_name.hpp"
#include "kit/source_error.hpp"
#include "scroller/step_scroller.hpp"

namespace intro::kit {
namespace {

// Masking to the low byte keeps the result at exactly four characters. render_markup relies on
// that when it counts {glyph 0xNN} as 12 characters and {byte 0xNN} as 11 without measuring them.
std::string hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
  return buf;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, and UTF-8
// bytes above 0x7F are negative where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One word inside braces, with the column where it starts.
struct Word {
  // The word as typed, case included; read_code folds the case of the code's name only.
  std::string text;
  int column = 0;
};

// Reads the markup in one forward pass. read() calls read_one() until the input is used up; each
// call takes one character, line break or code, appends its bytes to out_ and moves at_, line_ and
// the column counters together. Most errors throw on the spot; characters outside code page 437
// are collected in missing_ and thrown together at the end. The reader keeps a view of the markup
// and a reference to the file name, so both must outlive it, and read() can run only once because
// it moves out_ away.
class Reader {
 public:
  // Line breaks at the very end are cut off here, before reading, because read_one would turn each
  // into a space. "HI\n\n" gives two bytes, and a text of nothing but line breaks gives none. The
  // final '\n' that render_markup adds disappears the same way.
  Reader(std::string_view markup, const std::string& file, std::size_t max_bytes, std::vector<MarkupPlace>* places,
         std::vector<std::string>* warnings)
      : in_(markup), file_(file), max_bytes_(max_bytes), places_(places), warnings_(warnings) {
    while (!in_.empty() && (in_.back() == '\n' || in_.back() == '\r')) in_.remove_suffix(1);
  }

  std::vector<std::uint8_t> read() {
    while (at_ < in_.size()) {
      // Taken before read_one moves on, so that places and the size error point at the start of
      // the character or code, not behind it.
      const int line = line_;
      const int column = column_;
      read_one();
      // out_ only grows, so resize appends one place for each byte the last call added, all with
      // the same start: {colours ...} adds 17 equal entries, "{{" adds one.
      if (places_ != nullptr) places_->resize(out_.size(), MarkupPlace{line, column});
      // Checked after each whole character or code, so out_ can be past the limit by up to 17
      // bytes when this throws. A missing character counts too, through its '?', so this error can
      // come before the list of missing characters.
      if (out_.size() > max_bytes_) {
        throw SourceError(file_, line, column,
                          "the text reaches " + std::to_string(out_.size()) + " bytes here; its 4,096-byte area holds at most " +
                              std::to_string(max_bytes_) + " and CODE_END");
      }
    }
    // Waits until the whole text has been read, so any other error in the markup is reported ahead
    // of this one.
    if (!missing_.empty()) throw_missing();
    // One warning covers all the TABs, placed at the first. TABs inside braces are not counted,
    // since read_code takes them as separators.
    if (tabs_ > 0 && warnings_ != nullptr) {
      warnings_->push_back(file_ + ":" + std::to_string(first_tab_.line) + ":" + std::to_string(first_tab_.column) +
                           ": warning: " + (tabs_ == 1 ? std::string("a TAB") : std::to_string(tabs_) + " TABs, the first here,") +
                           " read as spaces up to the next multiple of 8 columns, as a terminal shows it; write "
                           "spaces to choose how many");
    }
    return std::move(out_);
  }

 private:
  // The doubled braces must be tested before the single ones: otherwise "{{" would open a code and
  // "}}" would be refused as a lone brace.
  void read_one() {
    const char c = in_[at_];
    // CR LF is one break and gives one space. A CR without LF after it is not a break here and
    // goes on to read_character.
    if (c == '\n' || (c == '\r' && at_ + 1 < in_.size() && in_[at_ + 1] == '\n')) {
      at_ += c == '\r' ? 2 : 1;
      out_.push_back(' ');
      ++line_;
      column_ = 1;
      shown_column_ = 1;
    } else if (c == '\t') {
      if (tabs_++ == 0) first_tab_ = {line_, column_};
      // Distance to the next tab stop: at shown column 1 it is 8, at column 4 it is 8 - 3 = 5,
      // which leads to column 9.
      const int spaces = 8 - (shown_column_ - 1) % 8;
      out_.insert(out_.end(), static_cast<std::size_t>(spaces), ' ');
      advance(1);
      // advance(1) has counted one column already, so only the rest is added. column_ keeps
      // counting the TAB as a single character, as error positions need.
      shown_column_ += spaces - 1;
    } else if (c == '{' && peek(1) == '{') {
      advance(2);
      out_.push_back('{');
    } else if (c == '}' && peek(1) == '}') {
      advance(2);
      out_.push_back('}');
    } else if (c == '{') {
      read_code();
    } else if (c == '}') {
      fail(column_, "a lone '}'; write }} for a literal '}'");
    } else {
      read_character();
    }
  }

  // Gives NUL past the end, so a brace that is the last character compares as not doubled instead
  // of reading out of range.
  char peek(std::size_t ahead) const { return at_ + ahead < in_.size() ? in_[at_ + ahead] : '\0'; }
  // For steps of 1 or 2 bytes, with a column for each byte. read_character does its own counting,
  // because there several bytes make up one column.
  void advance(std::size_t bytes) {
    at_ += bytes;
    column_ += 1;
    shown_column_ += 1;
    if (bytes == 2) {
      column_ += 1;
      shown_column_ += 1;
    }
  }
  // Uses the current line_, which is still right inside a code because a code cannot span lines.
  // The column is passed in, since reading has usually moved past the place to report.
  [[noreturn]] void fail(int column, const std::string& what) const { throw SourceError(file_, line_, column, what); }

  void read_character() {
    // decode_utf8 moves at_ past the character, so the start is kept to quote its bytes in
    // messages.
    const std::size_t start = at_;
    const std::optional<char32_t> c = base::decode_utf8(in_, at_);
    const int column = column_++;
    ++shown_column_;
    if (!c) fail(column, "malformed UTF-8 (byte " + hex2(static_cast<unsigned char>(in_[start])) + ")");
    const std::optional<std::uint8_t> byte = base::unicode_to_cp437(*c);
    if (!byte || *c == 0) {
      // Told with all the others at the end; the text goes on to find them.
      const auto known = std::find_if(missing_.begin(), missing_.end(), [&](const Missing& m) { return m.c == *c; });
      // A character seen before is only counted; its recorded place stays that of the first
      // occurrence.
      if (known != missing_.end()) ++known->times;
      else missing_.push_back(Missing{*c, std::string(in_.substr(start, at_ - start)), line_, column, 1});
      // A placeholder that keeps the byte count and the places in step while reading goes on. It
      // does not reach a caller, because read() throws once missing_ holds anything.
      out_.push_back('?');
      return;
    }
    // Such a character would be taken as a command by whatever reads the text, swallowing the
    // bytes after it as operands, so it has to be asked for explicitly.
    if (is_code(*byte)) {
      fail(column, std::string("'") + std::string(in_.substr(start, at_ - start)) + "' is byte " + hex2(*byte) +
                       ", a code of the scroll text; write {glyph " + hex2(*byte) + "} to draw its glyph");
    }
    out_.push_back(*byte);
  }

  // Splits the braces' content into words first, then picks the code by the first word and checks
  // the number of operands before touching any of them.
  void read_code() {
    const int open_column = column_;
    advance(1);
    std::vector<Word> words;
    while (true) {
      // A code must close on its own line. This bounds the damage of a forgotten '}' and reports
      // it at the opening brace rather than somewhere far below.
      if (at_ >= in_.size() || in_[at_] == '\n' || in_[at_] == '\r') fail(open_column, "'{' without its '}' on the same line");
      const char c = in_[at_];
      if (c == '}') {
        advance(1);
        break;
      }
      // Commas count as blanks and runs of separators collapse, so "{colours 1, 2, ...}" reads
      // like the form with spaces.
      if (c == ' ' || c == '\t' || c == ',') {
        advance(1);
        continue;
      }
      Word w{std::string(), column_};
      while (at_ < in_.size() && in_[at_] != '}' && in_[at_] != ' ' && in_[at_] != '\t' && in_[at_] != ',' &&
             in_[at_] != '\n' && in_[at_] != '\r') {
        w.text += in_[at_];
        advance(1);
      }
      words.push_back(std::move(w));
    }
    if (words.empty()) fail(open_column, "an empty code {}; write {{ for a literal '{'");
    // Only the name is compared without case: {FASTER} works, while {direction u} is refused.
    const std::string name = lower(words[0].text);
    const std::size_t operands = words.size() - 1;
    // Must run before words[1] and later are read: it throws on a wrong count, which is what keeps
    // those accesses in range.
    auto want = [&](std::size_t n, const char* form) {
      if (operands != n) {
        fail(words[0].column, "{" + name + "} takes " + std::to_string(n) + (n == 1 ? " operand" : " operands") +
                                  ", found " + std::to_string(operands) + "; write " + form);
      }
    };
    if (name == "colours" || name == "colors") {
      want(16, "{colours C0 C1 ... C15}, 16 palette indices");
      out_.push_back(CODE_ROW_COLOURS);
      // Operands go in raw, even where a value equals a code: find_text_end steps over them by
      // count and does not interpret them.
      for (std::size_t i = 1; i <= 16; ++i) out_.push_back(number(words[i], 0, 255, "a palette index"));
    } else if (name == "faster" || name == "slower" || name == "vfaster" || name == "vslower") {
      want(0, ("{" + name + "}").c_str());
      out_.push_back(name == "faster"    ? CODE_FASTER
                     : name == "slower"  ? CODE_SLOWER
                     : name == "vfaster" ? CODE_VERTICAL_FASTER
                                         : CODE_VERTICAL_SLOWER);
    } else if (name == "direction") {
      want(1, "{direction S}, {direction U}, {direction D} or {direction N} with a byte value");
      const Word& w = words[1];
      out_.push_back(CODE_DIRECTION);
      // Compares the whole word, so "Up" is refused. A word that starts with a digit goes to
      // number(), which also accepts the hexadecimal form render_markup writes for other
      // directions.
      if (w.text == "S" || w.text == "U" || w.text == "D") {
        out_.push_back(static_cast<std::uint8_t>(w.text[0]));
      } else if (!w.text.empty() && std::isdigit(static_cast<unsigned char>(w.text[0]))) {
        out_.push_back(number(w, 0, 255, "a byte value"));
      } else {
        fail(w.column, "direction '" + w.text + "'; expected S (stands), U (up), D (down) or a byte value");
      }
    } else if (name == "font") {
      want(1, "{font N} with N from 1 to 5");
      out_.push_back(CODE_FONT);
      // The operand is stored as an ASCII digit, not as a number: {font 3} gives CODE_FONT and
      // then '3', byte 0x33.
      out_.push_back(static_cast<std::uint8_t>('0' + number(words[1], 1, 5, "a font number")));
    } else if (name == "byte") {
      want(1, "{byte N} with N from 0 to 255");
      // Written without an is_code check, unlike an ordinary character. This lets render_markup
      // express a code that lacks its operands and still get the same bytes back.
      out_.push_back(number(words[1], 0, 255, "a byte value"));
    } else if (name == "glyph") {
      want(1, "{glyph N} with N from 0 to 255");
      const std::uint8_t g = number(words[1], 0, 255, "a glyph number");
      // CODE_FONT in front makes a byte that is itself a code draw as a glyph. Other glyphs need
      // no prefix, so {glyph 65} is simply the byte 65, the letter A.
      if (is_code(g)) out_.push_back(CODE_FONT);
      out_.push_back(g);
    } else {
      // Both spellings of the colour code are listed so that a slip in either finds its own form;
      // the hint below tests for both as well.
      static const std::vector<std::string> kCodes = {"colours", "colors", "faster", "slower", "vfaster", "vslower",
                                                      "direction", "font", "byte", "glyph"};
      const std::string near = nearest_name(name, kCodes);
      std::string s = "unknown code {" + words[0].text + "}; ";
      if (near.empty()) {
        s += "expected colours, faster, slower, vfaster, vslower, direction, font, byte or glyph";
      } else {
        s += "did you mean {" + near + "}?";
        // Row colours are palette entries; a colour by name belongs in the manifest's palette.
        if (near == "colours" || near == "colors") {
          s += " It takes 16 palette entries, the rows' from the top: {colours 160 161 ... 175}; a colour by name "
               "(\"red\") goes in intro.toml's [palette] ramp, whose entries the code then names";
        }
      }
      fail(words[0].column, s);
    }
  }

  // Every caller passes hi of at most 255, which makes the final cast lossless. Zeros in front are
  // allowed and do not mean octal.
  std::uint8_t number(const Word& w, unsigned lo, unsigned hi, const char* what) const {
    const std::string& s = w.text;
    unsigned long v = 0;
    bool ok = !s.empty();
    std::size_t i = 0;
    int base = 10;
    // Needs more than two characters, so a bare "0x" stays decimal and fails at its 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      base = 16;
      i = 2;
    }
    for (; ok && i < s.size(); ++i) {
      const int d = std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0'
                    : base == 16 && std::isxdigit(static_cast<unsigned char>(s[i]))
                        ? std::tolower(static_cast<unsigned char>(s[i])) - 'a' + 10
                        : -1;
      // Clearing ok ends the loop. With d at -1 the next line wraps around in unsigned arithmetic,
      // but v is no longer used once ok is false.
      if (d < 0) ok = false;
      v = v * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
      // Stops long before v could overflow, however many digits follow: "70000" is given up at its
      // last digit, while "0x1F" ends as 1 x 16 + 15 = 31.
      if (v > 0xFFFF) ok = false;
    }
    if (!ok || v < lo || v > hi) {
      fail(w.column, std::string(what) + " '" + s + "'; expected " + std::to_string(lo) + " to " + std::to_string(hi) +
                         " (decimal or 0xNN)");
    }
    return static_cast<std::uint8_t>(v);
  }

  // A character code page 437 lacks: where it is first, and how often.
  struct Missing {
    char32_t c = 0;
    // The character's own UTF-8 bytes, quoted in the message as they were typed.
    std::string text;
    int line = 0;
    int column = 0;
    int times = 0;
  };

  // "'—' (U+2014)", and ", 2 times" when it comes again.
  static std::string missing_name(const Missing& m) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(m.c));
    std::string s = "'" + m.text + "' (" + code + ")";
    if (m.times > 1) s += ", " + std::to_string(m.times) + " times";
    return s;
  }

  // ": write - instead", or nothing when there is no usual replacement.
  static std::string instead(const Missing& m) {
    const std::string_view with = base::usual_replacement(m.c);
    return with.empty() ? std::string() : ": write " + std::string(with) + " instead";
  }

  // Needs at least one entry in missing_. Entries stand in reading order, so front() is the first
  // such character in the text and gives the error its position.
  [[noreturn]] void throw_missing() const {
    constexpr const char* kOwnByte = "{byte N} or {glyph N} give a byte of your choice";
    const Missing& first = missing_.front();
    if (missing_.size() == 1) {
      throw SourceError(file_, first.line, first.column,
                        missing_name(first) + " is not in code page 437" + instead(first) + " (" + kOwnByte + ")");
    }
    // Counts distinct characters, not occurrences; the repeats are told by missing_name.
    std::string s = std::to_string(missing_.size()) + " characters are not in code page 437 (" + kOwnByte + "):";
    for (const Missing& m : missing_) {
      s += "\n  " + file_ + ":" + std::to_string(m.line) + ":" + std::to_string(m.column) + ": " + missing_name(m) + instead(m);
    }
    throw SourceError(file_, first.line, first.column, s);
  }

  std::string_view in_;
  const std::string& file_;
  std::size_t max_bytes_;
  std::vector<MarkupPlace>* places_;
  std::vector<std::string>* warnings_;
  std::size_t at_ = 0;
  int line_ = 1;
  int column_ = 1;        // characters into the line, a TAB one of them
  int shown_column_ = 1;  // columns as a terminal shows the line, a TAB up to the next multiple of 8
  int tabs_ = 0;
  MarkupPlace first_tab_;
  std::vector<Missing> missing_;
  std::vector<std::uint8_t> out_;
};

}  // namespace

std::vector<std::uint8_t> parse_markup(std::string_view markup, const std::string& file, std::size_t max_bytes,
                                       std::vector<MarkupPlace>* places, std::vector<std::string>* warnings) {
  // read() fills in places only for the bytes it adds, so entries left from an earlier text would
  // keep their old positions.
  if (places != nullptr) places->clear();
  return Reader(markup, file, max_bytes, places, warnings).read();
}

// An operand that happens to equal CODE_END does not end the text, because operands are skipped by
// count. If a code's operands run past the end of the span, the loop simply stops and the result
// is nullopt.
std::optional<std::size_t> find_text_end(std::span<const std::uint8_t> text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::uint8_t c = text[at];
    if (c == CODE_END) return at;
    if (is_code(c)) at += static_cast<std::size_t>(operand_count(c));
  }
  return std::nullopt;
}

// Tries the complete codes first, each only when its operands are really there, then falls back to
// {byte}. Every form chosen must read back through Reader to the same bytes.
std::string render_markup(std::span<const std::uint8_t> bytes, std::size_t wrap_column) {
  std::string out;
  std::size_t line_chars = 0;
  // The width is passed separately because one code page 437 character can take several bytes of
  // UTF-8 yet fills one column.
  auto put = [&](const std::string& s, std::size_t chars) {
    out += s;
    line_chars += chars;
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t c = bytes[i];
    // Bytes after this one; it guards each look ahead at operands and tells whether a space is the
    // last byte.
    const std::size_t left = bytes.size() - i - 1;
    if (c == CODE_ROW_COLOURS && left >= 16) {
      std::string s = "{colours";
      for (std::size_t k = 1; k <= 16; ++k) s += " " + std::to_string(bytes[i + k]);
      put(s + "}", s.size() + 1);
      i += 16;
    } else if (c == CODE_FASTER || c == CODE_SLOWER || c == CODE_VERTICAL_FASTER || c == CODE_VERTICAL_SLOWER) {
      const std::string s = c == CODE_FASTER ? "{faster}" : c == CODE_SLOWER ? "{slower}" : c == CODE_VERTICAL_FASTER ? "{vfaster}" : "{vslower}";
      put(s, s.size());
    } else if (c == CODE_DIRECTION && left >= 1) {
      const std::uint8_t d = bytes[++i];
      const std::string s = d == 'S' || d == 'U' || d == 'D' ? std::string("{direction ") + static_cast<char>(d) + "}"
                                                               : "{direction " + hex2(d) + "}";
      put(s, s.size());
    } else if (c == CODE_FONT && left >= 1 && bytes[i + 1] >= '1' && bytes[i + 1] <= '5') {
      put(std::string("{font ") + static_cast<char>(bytes[++i]) + "}", 8);
    } else if (c == CODE_FONT && left >= 1 && is_code(bytes[i + 1])) {
      // Used only when the second byte is a code, since Reader writes CODE_FONT for {glyph} in
      // that case alone. CODE_FONT before an 'A' therefore becomes a {byte} followed by a plain A.
      put("{glyph " + hex2(bytes[++i]) + "}", 12);
    } else if (is_code(c) || c == 0x00 || c == 0xFF) {
      // A code without its operands, CODE_FONT before an ordinary character,
      // and the invisible characters.
      put("{byte " + hex2(c) + "}", 11);
    } else if (c == '{' || c == '}') {
      put(std::string(2, static_cast<char>(c)), 2);
    } else if (c == ' ' && wrap_column != 0 && line_chars >= wrap_column && left > 0) {
      // The break replaces the space, as it reads back as one. The last byte is exempt: a break
      // there would be dropped as trailing and the space lost. Lines can run past wrap_column, up
      // to the next space.
      out += '\n';
      line_chars = 0;
    } else {
      std::string s;
      base::append_utf8(s, base::cp437_to_unicode(c));
      put(s, 1);
    }
  }
  out += '\n';
  return out;
}

}  // namespace intro::kit
