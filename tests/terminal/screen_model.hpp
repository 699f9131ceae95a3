// A small model of a terminal screen for the terminal player's tests: it reads
// what the player writes (cursor moves, SGR colours, UTF-8 text) and what
// tmux capture-pane -e -p -N prints (one line a row), into a grid of cells.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace intro::testing {

// Colours as the model keeps them: 0 is the terminal's default.
constexpr std::uint32_t kDefaultColour = 0;
// The bit above the 24 colour bits marks a direct colour, so black is 0x1000000 and differs from
// the default, 0. The parts are not masked: each must be at most 255 or it spills into its
// neighbour.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0x1000000 | r << 16 | g << 8 | b;
}
constexpr std::uint32_t rgb(std::uint32_t packed) { return 0x1000000 | packed; }
// The tag differs from that of rgb(), so a palette entry never equals a direct colour, even one
// that looks the same on screen.
constexpr std::uint32_t indexed(std::uint32_t n) { return 0x2000000 | n; }

// The glyphs are compared as UTF-8 bytes, three for each of these block characters.
inline constexpr std::string_view kUpperHalf = "\xE2\x96\x80";
inline constexpr std::string_view kLowerHalf = "\xE2\x96\x84";
inline constexpr std::string_view kFullBlock = "\xE2\x96\x88";

// A space in default colours is also the state of a cell that nothing has written to.
struct ScreenCell {
  std::string glyph = " ";
  std::uint32_t fg = kDefaultColour;
  std::uint32_t bg = kDefaultColour;
  // The colours of the cell's two pixels.
  std::uint32_t upper() const { return glyph == kUpperHalf || glyph == kFullBlock ? fg : bg; }
  // A lower half block has its foreground below and its background above. For a space, or a glyph
  // other than the three blocks, both pixels count as background.
  std::uint32_t lower() const { return glyph == kLowerHalf || glyph == kFullBlock ? fg : bg; }
};

// Cursor and colours carry over from one feed() to the next, but an unfinished sequence does not,
// so input must not be split inside one.
class ScreenModel {
 public:
  ScreenModel(int cols, int rows)
      : cols_(cols), rows_(rows), cells_(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows)) {}

  // Bytes as a program writes them to the terminal.
  void feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const char c = bytes[i];
      if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        // Parameters run up to the final byte, which lies in 0x40 to 0x7E and names the command.
        std::size_t j = i + 2;
        while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E)) ++j;
        if (j == bytes.size()) return;
        control(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else if (c == '\n') {
        // A newline also returns to column 0, because captured rows are separated by a bare
        // newline.
        ++row_;
        col_ = 0;
        ++i;
      } else if (c == '\r') {
        col_ = 0;
        ++i;
      } else {
        // The lead byte gives the length of the character: 0xE2 means three bytes, so a half block
        // is one glyph in one column. Continuation bytes are not checked.
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(c);
        if (lead >= 0xF0) {
          length = 4;
        } else if (lead >= 0xE0) {
          length = 3;
        } else if (lead >= 0xC0) {
          length = 2;
        }
        put(std::string(bytes.substr(i, length)));
        i += length;
      }
    }
  }

  // There is no range check: col and row count from 0 and must lie inside the grid.
  const ScreenCell& at(int col, int row) const {
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col)];
  }
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  int glyphs_written() const { return glyphs_; }
  int cursor_moves() const { return moves_; }

 private:
  // A glyph outside the grid is counted and moves the cursor but is not stored. Lines do not wrap,
  // so in 80 columns the 81st glyph of a row is lost.
  void put(std::string glyph) {
    ++glyphs_;
    if (row_ >= 0 && row_ < rows_ && col_ >= 0 && col_ < cols_) {
      ScreenCell& cell =
          cells_[static_cast<std::size_t>(row_) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col_)];
      cell.glyph = std::move(glyph);
      cell.fg = fg_;
      cell.bg = bg_;
    }
    ++col_;
  }

  // The result has at least one entry, so callers may read n[0] unchecked. An omitted number is 0:
  // "" gives {0} and ";5" gives {0, 5}.
  static std::vector<int> numbers(std::string_view params) {
    std::vector<int> out{0};
    for (const char c : params) {
      if (c == ';') {
        out.push_back(0);
      } else if (c >= '0' && c <= '9') {
        out.back() = out.back() * 10 + (c - '0');
      }
    }
    return out;
  }

  void control(std::string_view params, char final) {
    if (!params.empty() && params[0] == '?') return;  // private modes: no effect on cells
    const std::vector<int> n = numbers(params);
    if (final == 'H') {
      ++moves_;
      // Positions in the sequence count from 1, and 0 or a missing number means 1; the model
      // counts from 0.
      row_ = std::max(n[0], 1) - 1;
      col_ = n.size() > 1 ? std::max(n[1], 1) - 1 : 0;
    } else if (final == 'C') {
      ++moves_;
      col_ += std::max(n[0], 1);
    } else if (final == 'J' && n[0] == 2) {
      // Clearing fills with the current background, not the default, and leaves the cursor where
      // it is.
      for (ScreenCell& cell : cells_) cell = ScreenCell{" ", kDefaultColour, bg_};
    } else if (final == 'm') {
      sgr(n);
    }
  }

  void sgr(const std::vector<int>& n) {
    // One sequence may set several attributes, so i also skips the numbers a colour uses up. In
    // 38;2;255;0;0;48;5;34 the first colour moves i from 0 to 4, and the loop goes on at 48.
    for (std::size_t i = 0; i < n.size(); ++i) {
      const int p = n[i];
      if (p == 0) {
        fg_ = bg_ = kDefaultColour;
      } else if ((p == 38 || p == 48) && i + 1 < n.size()) {
        std::uint32_t colour = kDefaultColour;
        if (n[i + 1] == 2 && i + 4 < n.size()) {
          colour = rgb(static_cast<std::uint32_t>(n[i + 2]), static_cast<std::uint32_t>(n[i + 3]),
                       static_cast<std::uint32_t>(n[i + 4]));
          i += 4;
        } else if (n[i + 1] == 5 && i + 2 < n.size()) {
          colour = indexed(static_cast<std::uint32_t>(n[i + 2]));
          i += 2;
        }
        (p == 38 ? fg_ : bg_) = colour;
      } else if (p == 39) {
        fg_ = kDefaultColour;
      } else if (p == 49) {
        bg_ = kDefaultColour;
      } else if (p >= 30 && p <= 37) {
        fg_ = indexed(static_cast<std::uint32_t>(p - 30));
      } else if (p >= 40 && p <= 47) {
        bg_ = indexed(static_cast<std::uint32_t>(p - 40));
      } else if (p >= 90 && p <= 97) {
        // The bright colours follow the eight normal ones: 91 becomes index 9.
        fg_ = indexed(static_cast<std::uint32_t>(p - 90 + 8));
      } else if (p >= 100 && p <= 107) {
        bg_ = indexed(static_cast<std::uint32_t>(p - 100 + 8));
      }
    }
  }

  int cols_;
  int rows_;
  std::vector<ScreenCell> cells_;
  // Row and column count from 0 and may run past the grid; put() checks them before it stores.
  int row_ = 0;
  int col_ = 0;
  std::uint32_t fg_ = kDefaultColour;
  std::uint32_t bg_ = kDefaultColour;
  int glyphs_ = 0;
  int moves_ = 0;
};

}  // namespace intro::testing
