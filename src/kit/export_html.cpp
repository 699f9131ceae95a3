// introkit export --html: the page template with the block inlined, written whole.
#include "kit/export_html.hpp"

#include <cstdio>
#include <memory>

#include "base/output_file.hpp"
#include "kit/block_io.hpp"
#include "kit/manifest.hpp"
#include "kit/source_error.hpp"
#include "page_template.hpp"

namespace intro::kit {
namespace {

constexpr int kExitWriteFailed = 1;
constexpr int kExitRefused = 2;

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

// The intro to export: a manifest (.toml) is built, a block file is read;
// both are checked as `intro --block` checks a block. Null after saying why not.
std::unique_ptr<Block> load_source(const std::string& path) {
  if (std::filesystem::path(path).extension() == ".toml") {
    try {
      return build_block(path);
    } catch (const SourceError& e) {
      std::fprintf(stderr, "introkit: %s\n", e.what());
      return nullptr;
    }
  }
  LoadedBlock loaded = load_block_file(path, true);
  for (const std::string& e : loaded.errors) std::fprintf(stderr, "introkit: %s\n", e.c_str());
  return std::move(loaded.block);
}

struct Options {
  std::string html;
  std::string source;
};

}  // namespace

std::optional<std::string> html_page(std::string_view page_template, std::span<const std::uint8_t, kBlockBytes> block) {
  const std::size_t at = page_template.find(kPageBlockSlot);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view slot_open = kPageBlockSlot.substr(0, kPageBlockSlot.find('@'));
  std::string page(page_template.substr(0, at));
  page += slot_open;
  page += base64(block);
  page += "</script>";
  page += page_template.substr(at + kPageBlockSlot.size());
  return page;
}

void add_html_export(CLI::App& export_command, std::span<const std::uint8_t, kBlockBytes> builtin,
                     std::function<int()>& action) {
  static Options o;
  export_command.add_option("--html", o.html, "write one HTML file that plays the intro in a browser, offline")
      ->type_name("OUT.html");
  export_command.add_option("SOURCE", o.source, "a block file or a manifest (.toml); the built-in intro if none")
      ->type_name("BLOCK|MANIFEST");
  export_command.callback([&action, builtin] {
    if (o.html.empty()) return;
    action = [builtin] {
      const std::span<const std::uint8_t> page_bytes = web::page();
      if (page_bytes.empty()) {
        std::fprintf(stderr,
                     "introkit: export --html: this introkit was built without the web page; install emscripten "
                     "(Debian package emscripten) and build again\n");
        return kExitWriteFailed;
      }
      std::unique_ptr<Block> loaded;
      std::span<const std::uint8_t, kBlockBytes> block = builtin;
      if (!o.source.empty()) {
        loaded = load_source(o.source);
        if (!loaded) {
          std::fprintf(stderr, "introkit: %s: refused; nothing written\n", o.source.c_str());
          return kExitRefused;
        }
        block = *loaded;
      }
      const std::string_view page_template(reinterpret_cast<const char*>(page_bytes.data()), page_bytes.size());
      const std::optional<std::string> page = html_page(page_template, block);
      if (!page) {
        std::fprintf(stderr, "introkit: export --html: the built-in page template has no place for the block\n");
        return kExitWriteFailed;
      }
      const std::string err = base::write_file_atomically(
          o.html, std::span(reinterpret_cast<const std::uint8_t*>(page->data()), page->size()));
      if (!err.empty()) {
        std::fprintf(stderr, "introkit: %s\n", err.c_str());
        return kExitWriteFailed;
      }
      return 0;
    };
  });
}

}  // namespace intro::kit
