// introkit export --html: an intro as one self-contained web page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/intro_data.hpp"

namespace intro::kit {

// Where the page template takes the block, base64, inside its block element.
inline constexpr std::string_view kPageBlockSlot =
    "<script id=\"intro-block\" type=\"application/octet-stream\">@INTRO_BLOCK@</script>";

// `bytes` in base64 (RFC 4648, with padding), as a page holds binary data.
std::string base64(std::span<const std::uint8_t> bytes);

// Where the template names the page; an intro's own title replaces it.
inline constexpr std::string_view kPageTitleSlot = "<title>intro</title>";

// The page as this introkit was built with it (web/page.html with the host
// script and the WebAssembly module inlined); empty when it was built
// without emscripten.
std::span<const std::uint8_t> web_page_template();

// `page_template` with `block` put into its block slot and `title` (UTF-8,
// escaped here) into its title, or nullopt if the template lacks either slot
// (or is empty).
std::optional<std::string> html_page(std::string_view page_template, std::span<const std::uint8_t, kBlockBytes> block,
                                     std::string_view title);

// Writes `block` as a web page titled `title` to `out`. Returns the exit
// code: 0 written, 1 not written (error printed).
int export_html(const std::filesystem::path& out, std::span<const std::uint8_t, kBlockBytes> block,
                std::string_view title);

}  // namespace intro::kit
