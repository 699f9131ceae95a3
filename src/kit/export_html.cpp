// introkit export --html: the page template with the block inlined, written whole.
#include "kit/export_html.hpp"

#include <cstdio>

#include "base/output_file.hpp"
#include "page_template.hpp"

namespace intro::kit {
namespace {

constexpr int kExitNotWritten = 1;

}  // namespace

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                (left > 1 ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0) |
                                (left > 2 ? static_cast<std::uint32_t>(bytes[i + 2]) : 0);
    out += kDigits[group >> 18 & 63];
    out += kDigits[group >> 12 & 63];
    out += left > 1 ? kDigits[group >> 6 & 63] : '=';
    out += left > 2 ? kDigits[group & 63] : '=';
  }
  return out;
}

namespace {

// Text as HTML shows it: the characters that would start markup escaped.
std::string html_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> html_page(std::string_view page_template, std::span<const std::uint8_t, kBlockBytes> block,
                                     std::string_view title) {
  const std::size_t title_at = page_template.find(kPageTitleSlot);
  const std::size_t at = page_template.find(kPageBlockSlot);
  if (at == std::string_view::npos || title_at == std::string_view::npos || title_at > at) return std::nullopt;
  const std::string_view slot_open = kPageBlockSlot.substr(0, kPageBlockSlot.find('@'));
  std::string page(page_template.substr(0, title_at));
  page += "<title>" + html_text(title) + "</title>";
  page += page_template.substr(title_at + kPageTitleSlot.size(), at - title_at - kPageTitleSlot.size());
  page += slot_open;
  page += base64(block);
  page += "</script>";
  page += page_template.substr(at + kPageBlockSlot.size());
  return page;
}

std::span<const std::uint8_t> web_page_template() { return web::page(); }


int export_html(const std::filesystem::path& out, std::span<const std::uint8_t, kBlockBytes> block,
                std::string_view title) {
  const std::span<const std::uint8_t> page_bytes = web_page_template();
  if (page_bytes.empty()) {
    std::fprintf(stderr,
                 "introkit: export --html: this introkit was built without the web page; install emscripten "
                 "(Debian package emscripten) and build again\n");
    return kExitNotWritten;
  }
  const std::string_view page_template(reinterpret_cast<const char*>(page_bytes.data()), page_bytes.size());
  const std::optional<std::string> page = html_page(page_template, block, title);
  if (!page) {
    std::fprintf(stderr, "introkit: export --html: the page template has no place for the title or the block\n");
    return kExitNotWritten;
  }
  // Text: it may go to a terminal ("-") as well as to a file.
  const std::string err = base::write_output_file(
      out.string(), std::span(reinterpret_cast<const std::uint8_t*>(page->data()), page->size()), {.binary = false});
  if (!err.empty()) {
    std::fprintf(stderr, "introkit: %s\n", err.c_str());
    return kExitNotWritten;
  }
  return 0;
}

}  // namespace intro::kit
