// introkit export --html: an intro as one self-contained web page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "core/intro_data.hpp"

namespace intro::kit {

// Where the page template takes the block, base64, inside its block element.
inline constexpr std::string_view kPageBlockSlot =
    "<script id=\"intro-block\" type=\"application/octet-stream\">@INTRO_BLOCK@</script>";

// `page_template` with `block` put into its block slot, or nullopt if the
// template has no slot (or is empty: introkit was built without the page).
std::optional<std::string> html_page(std::string_view page_template, std::span<const std::uint8_t, kBlockBytes> block);

// Adds --html OUT and the intro to export (a block file, a manifest, or the
// built-in intro `builtin` when none is given) to the export command.
void add_html_export(CLI::App& export_command, std::span<const std::uint8_t, kBlockBytes> builtin,
                     std::function<int()>& action);

}  // namespace intro::kit
