// The scroll text markup: any bytes parse or are refused with a SourceError,
// and what parses renders to markup that parses to the same bytes.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/intro_data.hpp"
#include "kit/markup.hpp"
#include "kit/source_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace intro;
  const std::string_view markup(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> bytes;
  try {
    bytes = kit::parse_markup(markup, "fuzz.txt", kTextBytes - 1);
  } catch (const kit::SourceError&) {
    return 0;
  }
  const std::string rendered = kit::render_markup(bytes);
  try {
    if (kit::parse_markup(rendered, "rendered.txt", kTextBytes - 1) != bytes) {
      std::fprintf(stderr, "render_markup does not parse back to the same bytes:\n%s\n", rendered.c_str());
      std::abort();
    }
  } catch (const kit::SourceError& e) {
    std::fprintf(stderr, "render_markup gave markup that is refused: %s\n", e.what());
    std::abort();
  }
  return 0;
}
