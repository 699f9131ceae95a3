// Terminal bytes to BIOS keystrokes: ASCII, control characters, UTF-8 and escape sequences.
#include "platform/terminal/key_parser.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "base/cp437.hpp"
#include "platform/bios_keyboard/bios_keyboard.hpp"

namespace intro::platform::terminal {
namespace {

using Key = std::optional<std::uint16_t>;
namespace usage = bios::usage;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::uint8_t kDel = 0x7F;

// The key, with Shift or Ctrl, that types a byte below 80h on a US keyboard.
struct TypedKey {
  std::uint16_t usage = 0;
  bios::Modifiers mods;
};

// Found by asking the keystroke table which key gives each ASCII code: keys
// alone first, then with Ctrl, then with Shift, so that a byte goes to the
// plainest key that types it (09h is Tab, not Ctrl+I; 00h is Ctrl+2, not
// Shift+Tab). Two bytes are what terminals send for other keys: DEL for
// Backspace and LF for Ctrl+Enter.
const std::array<std::optional<TypedKey>, 0x80>& typed_keys() {
  static const std::array<std::optional<TypedKey>, 0x80> table = [] {
    std::array<std::optional<TypedKey>, 0x80> t{};
    t[kDel] = TypedKey{usage::kBackspace, {}};
    t[0x0A] = TypedKey{usage::kEnter, {.ctrl = true}};
    const bios::Modifiers passes[] = {{}, {.ctrl = true}, {.shift = true}};
    for (const bios::Modifiers& mods : passes) {
      for (std::uint16_t u = usage::kA; u <= usage::kSlash; ++u) {
        const std::optional<std::uint16_t> code = bios::keystroke(u, mods);
        if (!code) continue;
        const std::size_t ascii = *code & 0xFF;
        if (ascii < t.size() && !t[ascii]) t[ascii] = TypedKey{u, mods};
      }
    }
    return t;
  }();
  return table;
}

// A byte below 80h typed on its own, or with Alt (after an ESC).
Key typed_key(std::uint8_t c, bool alt) {
  const std::optional<TypedKey>& typed = typed_keys()[c & 0x7F];
  if (!typed) return std::nullopt;
  bios::Modifiers mods = typed->mods;
  mods.alt = alt;
  return bios::keystroke(typed->usage, mods);
}

// The xterm modifier bits of a CSI sequence's second parameter, less one.
enum Modifier : unsigned { kShift = 1, kAlt = 2, kCtrl = 4 };

Key key_with(std::uint16_t u, unsigned xterm_mods) {
  bios::Modifiers mods;
  mods.shift = (xterm_mods & kShift) != 0;
  mods.alt = (xterm_mods & kAlt) != 0;
  mods.ctrl = (xterm_mods & kCtrl) != 0;
  return bios::keystroke(u, mods);
}

// F1 to F12 (n = 1..12); the table knows which of them the BIOS reports.
Key function_key(int n, unsigned mods) {
  if (n < 1 || n > 12) return std::nullopt;
  return key_with(static_cast<std::uint16_t>(usage::kF1 + n - 1), mods);
}

// The key of a final byte shared by CSI and SS3 sequences (ESC [ A, ESC O A).
Key final_key(char final, unsigned mods) {
  switch (final) {
    case 'A': return key_with(usage::kUp, mods);
    case 'B': return key_with(usage::kDown, mods);
    case 'C': return key_with(usage::kRight, mods);
    case 'D': return key_with(usage::kLeft, mods);
    case 'H': return key_with(usage::kHome, mods);
    case 'F': return key_with(usage::kEnd, mods);
    case 'P': return function_key(1, mods);
    case 'Q': return function_key(2, mods);
    case 'R': return function_key(3, mods);
    case 'S': return function_key(4, mods);
    default: return std::nullopt;
  }
}

// ESC [ n ~ : the VT220 editing and function keys.
Key tilde_key(int n, unsigned mods) {
  switch (n) {
    case 1: case 7: return key_with(usage::kHome, mods);
    case 2: return key_with(usage::kInsert, mods);
    case 3: return key_with(usage::kDelete, mods);
    case 4: case 8: return key_with(usage::kEnd, mods);
    case 5: return key_with(usage::kPageUp, mods);
    case 6: return key_with(usage::kPageDown, mods);
    default: break;
  }
  if (n >= 11 && n <= 15) return function_key(n - 10, mods);
  if (n >= 17 && n <= 21) return function_key(n - 11, mods);
  if (n == 23 || n == 24) return function_key(n - 12, mods);
  return std::nullopt;  // unknown numbers
}

// "n;m" of a CSI sequence: the number and the xterm modifier parameter
// (1 + shift 1 + alt 2 + ctrl 4).
Key csi_key(std::string_view params, char final) {
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return std::nullopt;  // private: a report
  int numbers[2] = {0, 0};
  int index = 0;
  for (const char c : params) {
    if (c == ';') {
      if (++index > 1) break;
    } else if (c >= '0' && c <= '9') {
      numbers[index] = std::min(numbers[index] * 10 + (c - '0'), 1000);
    } else {
      return std::nullopt;
    }
  }
  const unsigned mods = numbers[1] > 1 ? static_cast<unsigned>(numbers[1] - 1) : 0U;
  if (final == '~') return tilde_key(numbers[0], mods);
  if (final == 'Z') return key_with(usage::kTab, kShift);  // Shift+Tab
  return final_key(final, mods);
}

enum class Scan : std::uint8_t { done, unfinished, not_a_sequence };

// An escape sequence at the start of `s` (s[0] is ESC): its length and key.
Scan scan_escape(std::string_view s, std::size_t& length, Key& key) {
  if (s.size() < 2) return Scan::unfinished;
  const auto second = static_cast<std::uint8_t>(s[1]);
  if (second == '[') {
    std::size_t j = 2;
    while (j < s.size() && s[j] >= 0x30 && s[j] <= 0x3F) ++j;
    const std::size_t params_end = j;
    while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x2F) ++j;
    if (j == s.size()) return Scan::unfinished;
    const char final = s[j];
    if (final < 0x40 || final > 0x7E) return Scan::not_a_sequence;
    if (final == '[' && j == 2) {  // the Linux console's F1 to F5: ESC [ [ A .. E
      if (s.size() < 4) return Scan::unfinished;
      key = s[3] >= 'A' && s[3] <= 'E' ? function_key(s[3] - 'A' + 1, 0) : std::nullopt;
      length = 4;
      return Scan::done;
    }
    key = params_end == j ? csi_key(s.substr(2, params_end - 2), final) : std::nullopt;
    length = j + 1;
    return Scan::done;
  }
  if (second == 'O') {
    if (s.size() < 3) return Scan::unfinished;
    key = final_key(s[2], 0);
    length = 3;
    return Scan::done;
  }
  if (second == kEsc || second >= 0x80) return Scan::not_a_sequence;
  key = typed_key(second, true);
  length = 2;
  return Scan::done;
}

std::size_t utf8_length(std::uint8_t lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;  // a stray continuation byte
}

}  // namespace

KeyInput parse_keys(std::string_view bytes, bool more_may_follow) {
  KeyInput in;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<std::uint8_t>(bytes[i]);
    if (c == kCtrlC) {
      in.interrupt = true;
      ++i;
      break;
    }
    if (c == kCtrlZ) {  // raw mode makes it a byte; it still suspends, as in any terminal program
      in.suspend = true;
      ++i;
      break;
    }
    if (c == kEsc) {
      std::size_t length = 1;
      Key key;
      const Scan scan = scan_escape(bytes.substr(i), length, key);
      if (scan == Scan::unfinished && more_may_follow) break;
      if (scan == Scan::done) {
        if (key) in.keys.push_back(*key);
        i += length;
      } else {
        in.keys.push_back(*typed_key(kEsc, false));
        ++i;
      }
      continue;
    }
    if (c < 0x80) {
      if (const Key key = typed_key(c, false)) in.keys.push_back(*key);
      ++i;
      continue;
    }
    const std::size_t length = utf8_length(c);
    if (i + length > bytes.size()) {
      if (more_may_follow) break;
      i = bytes.size();  // a broken character at the very end: nothing a keyboard gives
      continue;
    }
    std::size_t at = 0;
    const std::string_view character = bytes.substr(i, length);
    if (const std::optional<char32_t> u = base::decode_utf8(character, at); u && at == length) {
      // A character the PC's code page has comes as that byte with no scan
      // code, as from a national keyboard's dead keys or Alt+numpad.
      if (const std::optional<std::uint8_t> b = base::unicode_to_cp437(*u); b && *b >= 0x80) in.keys.push_back(*b);
    }
    i += length;
  }
  in.consumed = i;
  return in;
}

}  // namespace intro::platform::terminal
