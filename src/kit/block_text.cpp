// A block's values as a manifest writes them.
#include "kit/block_text.hpp"

#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "base/cp437.hpp"
#include "core/intro.hpp"

namespace intro::kit {
namespace {

// NUL has no character; '?' stands for it (and the dump then keeps the raw bytes).
std::string cp437_string(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) base::append_utf8(out, b == 0 ? U'?' : base::cp437_to_unicode(b));
  return out;
}

}  // namespace

namespace {

// `s` in double quotes, as TOML's basic strings and JSON's strings both
// read it: quotes and backslashes escaped, control bytes as \uXXXX; with
// `script_safe`, '<' too, so that no "</script>" can end the element the
// text stands in.
std::string quoted(std::string_view s, bool script_safe) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F || (script_safe && c == '<')) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(u));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string quote(std::string_view s) { return quoted(s, false); }

std::string json_string(std::string_view s) { return quoted(s, true); }

std::string value_text(ConstIntroData d, const SettingKey& k, const Field& f) {
  switch (k.kind) {
    case ValueKind::byte: return std::to_string(d.byte(f));
    case ValueKind::word: return std::to_string(static_cast<std::uint16_t>(d.word(f)));
    case ValueKind::flag:
      // A flag that is neither letter is written as its number, which Manifest::store accepts, so
      // the byte survives a round trip.
      return d.byte(f) == 'Y' ? "true" : d.byte(f) == 'N' ? "false" : std::to_string(d.byte(f));
    case ValueKind::letter: {
      const std::uint8_t c = d.byte(f);
      // Space, quotes, backslash and bytes outside printable ASCII go out as numbers instead, so
      // no escaping is needed here.
      if (c > 0x20 && c < 0x7F && c != '"' && c != '\\') return std::string("\"") + static_cast<char>(c) + "\"";
      return std::to_string(c);
    }
    case ValueKind::bytes: {
      std::string s = "[";
      for (std::size_t i = 0; i < f.bytes; ++i) s += (i ? ", " : "") + std::to_string(d.bytes()[f.offset + i]);
      return s + "]";
    }
  }
  return {};
}

Font font_of(ConstIntroData d, std::size_t k) {
  Font f{};
  std::memcpy(f.data(), d.fonts().data() + k * kFontBytes, kFontBytes);
  return f;
}

std::string message_text(ConstIntroData d) {
  std::vector<std::uint8_t> plain;
  // The cast wraps the subtraction to one byte, so a stored value below the key still decodes.
  for (std::uint8_t b : d.exit_message()) plain.push_back(static_cast<std::uint8_t>(b - kExitMessageKey));
  while (!plain.empty() && plain.back() == ' ') plain.pop_back();
  return cp437_string(plain);
}

std::array<FontSource, kFontCount> font_sources(ConstIntroData d) {
  std::array<FontSource, kFontCount> out{};
  for (std::size_t k = 0; k < kFontCount; ++k) {
    out[k] = FontSource{k, "plain"};
    const Font font = font_of(d, k);
    for (std::size_t j = 0; j < k && out[k].file_of == k; ++j) {
      // Only a font that has its own file can serve as a base, so a style never refers to another
      // style. If font 1 is the bold of font 0, font 2 is compared with font 0 alone.
      if (out[j].file_of != j || out[j].style != "plain") continue;
      for (std::string_view style : kFontStyles) {
        // A plain copy of an earlier font is not matched; it keeps its own file.
        if (style != "plain" && apply_style(font_of(d, j), style) == font) {
          out[k] = FontSource{j, style};
          break;
        }
      }
    }
  }
  return out;
}

}  // namespace intro::kit
