// Code page 437, the character set of the PC's text mode and of the fonts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace intro::base {

// The Unicode character that code page 437 shows for `byte` (its glyphs for
// 0x00-0x1F and 0x7F included).
char32_t cp437_to_unicode(std::uint8_t byte);

// The code page 437 byte that shows `c`, if there is one. ASCII maps to
// itself (control characters included).
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

// What is usually written for `c` where it cannot be: "-" for a dash, "EUR"
// for the euro sign, "'" for a curly quote, the letter without its accent
// ("o" for "ø", "ö" for "ő": the nearest that code page 437 has). Every
// replacement is in code page 437; empty when there is no usual one.
std::string_view usual_replacement(char32_t c);

// Appends `c` to `out` as UTF-8.
void append_utf8(std::string& out, char32_t c);

// Decodes one UTF-8 character from `text` at `at`; advances `at`. Returns
// nullopt (and advances by one) for a malformed sequence.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& at);

// What the DOS console shows for `bytes` printed in text mode, as UTF-8:
// CR LF becomes a line break, BEL is dropped, tab and backspace pass through,
// every other byte is its code page 437 glyph. Ends with a line break, so a
// shell prompt does not stick to the text.
std::string console_text_to_utf8(std::string_view bytes);

}  // namespace intro::base
