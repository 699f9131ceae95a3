// The scroll text markup: UTF-8 text through code page 437, codes in braces.
//
// Read by introkit build for each [scrollerN] text, written by introkit dump
// and show. A line break reads as one space; line breaks at the very end are
// dropped. Codes: {colours C0 .. C15}, {faster}, {slower}, {vfaster},
// {vslower}, {direction S|U|D|N}, {font 1-5}, {byte N}, {glyph N}; "{{" and
// "}}" are literal braces. CODE_END and the fill are not part of the markup.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace intro::kit {

// Where in the markup a byte of the text comes from (1-based).
struct MarkupPlace {
  int line = 0;
  int column = 0;
};

// The bytes the markup stands for, without CODE_END. Throws SourceError with
// `file`, line and column for anything it cannot read (every character that
// code page 437 lacks in one message, each with its usual replacement), and
// at the first character or code that takes the text past `max_bytes`. With
// `places`, it gets the place of each byte (a code's operands share the
// code's place). A TAB reads as spaces to the next multiple of 8 columns, as a
// terminal shows it; `warnings` ("file:line:column: warning: ...") says so.
std::vector<std::uint8_t> parse_markup(std::string_view markup, const std::string& file,
                                       std::size_t max_bytes = static_cast<std::size_t>(-1),
                                       std::vector<MarkupPlace>* places = nullptr,
                                       std::vector<std::string>* warnings = nullptr);

// Markup for `bytes` (a text up to, not including, its CODE_END) such that
// parse_markup gives the same bytes back. Lines are broken at spaces once they
// reach `wrap_column` characters (0: never).
std::string render_markup(std::span<const std::uint8_t> bytes, std::size_t wrap_column = 76);

// Where the text's CODE_END is, read as the scroller reads it (operands are
// skipped); nullopt if it has none.
std::optional<std::size_t> find_text_end(std::span<const std::uint8_t> text);

}  // namespace intro::kit
