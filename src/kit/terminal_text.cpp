// terminal_text: control bytes as \xNN.
#include "kit/terminal_text.hpp"

#include <cstdio>

namespace intro::kit {

std::string terminal_text(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (const char ch : text) {
    // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed, pass for
    // a control byte and be escaped.
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\n') || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    } else {
      s += ch;
    }
  }
  return s;
}

}  // namespace intro::kit
