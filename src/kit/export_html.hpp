// introkit export --html: an intro as one self-contained web page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/music.hpp"
#include "core/intro_data.hpp"

namespace intro::kit {

// Where the page template takes the block, zlib-deflated and base64, inside
// its block element, and right after it the music, as JSON: the module
// (deflated, base64), its volume, loop and start order.
inline constexpr std::string_view kPageBlockSlot =
    "<script id=\"intro-block\" type=\"application/octet-stream\">@INTRO_BLOCK@</script>\n"
    "<script id=\"intro-music\" type=\"application/json\">@INTRO_MUSIC@</script>";

// `bytes` in base64 (RFC 4648, with padding), as a page holds binary data.
std::string base64(std::span<const std::uint8_t> bytes);

// Where the template names the page; an intro's own title replaces it.
inline constexpr std::string_view kPageTitleSlot = "<title>intro</title>";

// The page as this introkit was built with it (web/page.html with the host
// script and the WebAssembly module inlined); empty when it was built
// without emscripten.
std::span<const std::uint8_t> web_page_template();

// `bytes` deflated by zlib (the zlib format, level 9), as the page inflates
// it with DecompressionStream("deflate"); the same bytes from the same zlib.
std::vector<std::uint8_t> deflate_bytes(std::span<const std::uint8_t> bytes);

// The module types (libopenmpt's short names) the page's music plays: its
// libopenmpt keeps the MOD, S3M, XM and IT loaders only
// (tools/web_libs/openmpt_page_formats.cpp).
bool page_plays_module_type(std::string_view type);

// `page_template` with `block` and `music` (when given) put into their slots
// and `title` (UTF-8, escaped here) into its title, or nullopt if the
// template lacks a slot (or is empty).
std::optional<std::string> html_page(std::string_view page_template, std::span<const std::uint8_t, kBlockBytes> block,
                                     std::string_view title, const audio::Music* music = nullptr);

// What export --html makes of `block` and its `music` (null: none), titled
// `title`: the page, or why there is none; `note` tells what was left out
// (music this introkit's page cannot play). The studio makes its page so too.
struct HtmlExport {
  std::optional<std::string> page;
  std::string note;
  std::string error;  // when there is no page
};
HtmlExport make_html_export(std::span<const std::uint8_t, kBlockBytes> block, std::string_view title,
                            const audio::Music* music = nullptr);

}  // namespace intro::kit
