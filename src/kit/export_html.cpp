// introkit export --html: the page template with the intro's title, block and music inlined, written whole.
#include "kit/export_html.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "audio/music_render.hpp"
#include "build_parts.hpp"
#include "kit/music_description.hpp"

// The page template as the build embeds it (web/CMakeLists.txt: the page's
// sub-build's intro_page.html); empty in a build without the page.
namespace intro::web {
extern const std::size_t page_template_size;
extern const std::uint8_t page_template[];
}  // namespace intro::web

namespace intro::kit {
// Three bytes make a 24-bit group, written as four digits of 6 bits. Missing bytes count as zero
// and their digits become '=': the single byte 0x4D makes the group 0x4D0000, digits 19 and 16,
// and so TQ==.
std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact length of the result: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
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

// The template's elements of the music's player: its worklet and its
// WebAssembly, empty when the page was built without them. A page without
// music leaves them empty too.
constexpr std::array<std::string_view, 2> kMusicPlayer = {
    "<script id=\"intro-music-worklet\" type=\"application/octet-stream\">",
    "<script id=\"intro-music-code\" type=\"application/octet-stream\">"};

// `page` without the contents of the music player's elements.
std::string without_music_player(std::string page) {
  for (const std::string_view open : kMusicPlayer) {
    const std::size_t at = page.find(open);
    // A template that lacks one of the elements is left as it is.
    if (at == std::string::npos) continue;
    const std::size_t from = at + open.size();
    // Erases what lies between the tags and keeps the tags, so the page still has both elements.
    page.erase(from, page.find("</script>", from) - from);
  }
  return page;
}

// The music as the page reads it: the object introkit show --json prints
// (without the maker's file name), and the module, deflated.
std::string page_music(const audio::Music& music) {
  std::string json = music_json(music, false);
  json.pop_back();
  return json + ", \"module\": \"" + base64(deflate_bytes(music.module)) + "\"}";
}

// Text as HTML shows it: the characters that would start markup escaped.
std::string html_text(std::string_view text) {
  // Quotes pass unchanged, which is fine between tags but would not be inside an attribute. The
  // text is walked once, so the ampersands of the escapes written here are not escaped again.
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

bool page_has_music_player(std::string_view page_template) {
  const std::size_t at = page_template.find(kMusicPlayer[1]);
  return at != std::string_view::npos && page_template.substr(at + kMusicPlayer[1].size()).find("</script>") != 0;
}

std::vector<std::uint8_t> deflate_bytes(std::span<const std::uint8_t> bytes) {
  // compressBound gives the most that zlib may need. compress2 then sets `size` to what it used,
  // and the vector is cut to that. A failure returns an empty vector, which cannot be mistaken for
  // a result, as even empty input deflates to a few bytes.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK) return {};
  out.resize(size);
  return out;
}

bool page_plays_module_type(std::string_view type) {
  static constexpr std::array<std::string_view, 9> kTypes = {"mod", "stk", "st26", "ice", "s3m",
                                                             "xm",  "oxm", "it",   "mptm"};
  // An exact match in lower case: "xm" is found, "XM" is not.
  return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

std::optional<std::string> html_page(std::string_view page_template, std::span<const std::uint8_t, kBlockBytes> block,
                                     std::string_view title, const audio::Music* music) {
  const std::size_t title_at = page_template.find(kPageTitleSlot);
  const std::size_t at = page_template.find(kPageBlockSlot);
  if (at == std::string_view::npos || title_at == std::string_view::npos || title_at > at) return std::nullopt;
  const std::string_view block_open = kPageBlockSlot.substr(0, kPageBlockSlot.find('@'));
  const std::string_view between = kPageBlockSlot.substr(kPageBlockSlot.find("@INTRO_BLOCK@") + 13);
  const std::string_view music_open = between.substr(0, between.find('@'));
  std::string page(page_template.substr(0, title_at));
  page += "<title>" + html_text(title) + "</title>";
  page += page_template.substr(title_at + kPageTitleSlot.size(), at - title_at - kPageTitleSlot.size());
  page += block_open;
  page += base64(deflate_bytes(block));
  page += music_open;
  if (music != nullptr) page += page_music(*music);
  page += "</script>";
  page += page_template.substr(at + kPageBlockSlot.size());
  return music != nullptr ? page : without_music_player(std::move(page));
}

std::span<const std::uint8_t> web_page_template() { return {web::page_template, web::page_template_size}; }


HtmlExport make_html_export(std::span<const std::uint8_t, kBlockBytes> block, std::string_view title,
                            const audio::Music* music) {
  HtmlExport made;
  // What the page plays is the kit's to say, whichever page this introkit has.
  if (music != nullptr) {
    audio::ModuleInfo info;
    try {
      info = audio::describe_module(music->module);
    } catch (const audio::ModuleError& e) {
      made.error = "music " + music->name + ": " + e.what() + "; nothing written";
      return made;
    }
    if (!page_plays_module_type(info.type)) {
      made.error = "music " + music->name + " is " + info.format +
                   "; the page plays MOD, S3M, XM and IT modules (save it as one of them in a tracker); nothing written";
      return made;
    }
  }
  const std::span<const std::uint8_t> page_bytes = web_page_template();
  if (page_bytes.empty()) {
    made.error = std::string("this introkit was built without the web page: ") + build::kWithoutWebPage;
    return made;
  }
  const std::string_view page_template(reinterpret_cast<const char*>(page_bytes.data()), page_bytes.size());
  if (music != nullptr && !page_has_music_player(page_template)) {
    made.note = std::string("this introkit's page has no music player (") + build::kWithoutPageMusic +
                "): the page plays without " + music->name;
    music = nullptr;
  }
  made.page = html_page(page_template, block, title, music);
  if (!made.page) made.error = "the page template has no place for the title or the block";
  return made;
}

}  // namespace intro::kit
