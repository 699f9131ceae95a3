// Terminal bytes to BIOS keystrokes: ASCII, control characters, UTF-8 and escape sequences.
#include "platform/terminal/key_parser.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "base/cp437.hpp"

namespace intro::platform::terminal {
namespace {

using Key = std::optional<std::uint16_t>;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint16_t kEscKey = 0x011B;
constexpr std::uint16_t kBackspaceKey = 0x0E08;

// Scan codes of the US keyboard for the printable ASCII characters, from 20h.
constexpr std::uint8_t kPrintableScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0123456789:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @ABCDEFGHIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // PQRSTUVWXYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // `abcdefghijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // pqrstuvwxyz{|}~
};

std::uint8_t scan_of(std::uint8_t printable) { return kPrintableScan[printable - 0x20]; }

std::uint16_t code(std::uint8_t scan, std::uint8_t character) {
  return static_cast<std::uint16_t>(scan << 8 | character);
}

bool is_letter(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A byte below 80h typed on its own.
Key plain_key(std::uint8_t c) {
  switch (c) {
    case 0x00: return code(0x03, 0x00);  // Ctrl+@
    case 0x08: return kBackspaceKey;
    case 0x09: return code(0x0F, 0x09);  // Tab
    case 0x0A: return code(0x1C, 0x0A);  // Ctrl+Enter
    case 0x0D: return code(0x1C, 0x0D);  // Enter
    case 0x1C: return code(0x2B, 0x1C);  // Ctrl+backslash
    case 0x1D: return code(0x1B, 0x1D);  // Ctrl+]
    case 0x1E: return code(0x07, 0x1E);  // Ctrl+^
    case 0x1F: return code(0x0C, 0x1F);  // Ctrl+_
    case 0x7F: return kBackspaceKey;     // what most terminals send for Backspace
    default: break;
  }
  if (c < 0x20) return code(scan_of(static_cast<std::uint8_t>(c + 0x60)), c);  // Ctrl+letter
  return code(scan_of(c), c);
}

// ESC followed by a character: Alt with that key.
Key alt_key(std::uint8_t c) {
  if (is_letter(c)) return code(scan_of(c), 0);
  if (c >= '1' && c <= '9') return code(static_cast<std::uint8_t>(0x78 + (c - '1')), 0);
  if (c == '0') return code(0x81, 0);
  if (c == '-') return code(0x82, 0);
  if (c == '=') return code(0x83, 0);
  return std::nullopt;  // only the enhanced keyboard services report the others
}

enum Modifier : unsigned { kShift = 1, kAlt = 2, kCtrl = 4 };

struct NavKey {
  std::uint8_t scan = 0;
  std::uint8_t ctrl_scan = 0;  // 0: no keystroke with Ctrl
};
constexpr NavKey kUp{0x48, 0}, kDown{0x50, 0}, kRight{0x4D, 0x74}, kLeft{0x4B, 0x73}, kHome{0x47, 0x77},
    kEnd{0x4F, 0x75}, kPageUp{0x49, 0x84}, kPageDown{0x51, 0x76}, kInsert{0x52, 0}, kDelete{0x53, 0};

Key nav_key(NavKey k, unsigned mods) {
  if (mods & kCtrl) return k.ctrl_scan != 0 ? Key(code(k.ctrl_scan, 0)) : std::nullopt;
  if (mods & kAlt) return std::nullopt;
  return code(k.scan, 0);
}

// F1 to F10 (n = 1..10); F11 and F12 only exist for the enhanced services.
Key function_key(int n, unsigned mods) {
  if (n < 1 || n > 10) return std::nullopt;
  const auto i = static_cast<std::uint8_t>(n - 1);
  if (mods & kCtrl) return code(static_cast<std::uint8_t>(0x5E + i), 0);
  if (mods & kAlt) return code(static_cast<std::uint8_t>(0x68 + i), 0);
  if (mods & kShift) return code(static_cast<std::uint8_t>(0x54 + i), 0);
  return code(static_cast<std::uint8_t>(0x3B + i), 0);
}

// The key of a final byte shared by CSI and SS3 sequences (ESC [ A, ESC O A).
Key final_key(char final, unsigned mods) {
  switch (final) {
    case 'A': return nav_key(kUp, mods);
    case 'B': return nav_key(kDown, mods);
    case 'C': return nav_key(kRight, mods);
    case 'D': return nav_key(kLeft, mods);
    case 'H': return nav_key(kHome, mods);
    case 'F': return nav_key(kEnd, mods);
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
    case 1: case 7: return nav_key(kHome, mods);
    case 2: return nav_key(kInsert, mods);
    case 3: return nav_key(kDelete, mods);
    case 4: case 8: return nav_key(kEnd, mods);
    case 5: return nav_key(kPageUp, mods);
    case 6: return nav_key(kPageDown, mods);
    default: break;
  }
  if (n >= 11 && n <= 15) return function_key(n - 10, mods);
  if (n >= 17 && n <= 21) return function_key(n - 11, mods);
  return std::nullopt;  // F11 (23), F12 (24) and unknown numbers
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
  if (final == 'Z') return code(0x0F, 0x00);  // Shift+Tab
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
  key = alt_key(second);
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
    if (c == kEsc) {
      std::size_t length = 1;
      Key key;
      const Scan scan = scan_escape(bytes.substr(i), length, key);
      if (scan == Scan::unfinished && more_may_follow) break;
      if (scan == Scan::done) {
        if (key) in.keys.push_back(*key);
        i += length;
      } else {
        in.keys.push_back(kEscKey);
        ++i;
      }
      continue;
    }
    if (c < 0x80) {
      if (const Key key = plain_key(c)) in.keys.push_back(*key);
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
