// The built-in fonts: data/fonts/ embedded at build time, styled as data/intro.toml styles them.
#include "kit/builtin_fonts.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace intro::data {
extern const std::size_t base_font_text_size;
extern const std::uint8_t base_font_text[];
}  // namespace intro::data

namespace intro::kit {

Font builtin_font(std::size_t k) {
  // The styles of data/intro.toml's [[fonts]] entries, in order.
  static constexpr std::array<std::string_view, 5> kStyles{"plain", "bold", "outline", "italic", "shadow"};
  const std::string_view text(reinterpret_cast<const char*>(data::base_font_text), data::base_font_text_size);
  return apply_style(parse_font_text(text, "the built-in font"), kStyles[k < kStyles.size() ? k : 0]);
}

}  // namespace intro::kit
