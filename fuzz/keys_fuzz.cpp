// The terminal key parser: any bytes, in one piece or in two, give BIOS
// keystrokes; with nothing more to come every byte is used unless Ctrl+C or
// Ctrl+Z stopped the parse.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/terminal/key_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace intro::platform::terminal;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const KeyInput whole = parse_keys(bytes, false);
  if (whole.consumed > size || (!whole.interrupt && !whole.suspend && whole.consumed != size)) {
    std::fprintf(stderr, "consumed %zu of %zu bytes\n", whole.consumed, size);
    std::abort();
  }
  const KeyInput part = parse_keys(bytes, true);
  if (part.consumed > size) {
    std::fprintf(stderr, "consumed %zu of %zu bytes with more to come\n", part.consumed, size);
    std::abort();
  }
  return 0;
}
