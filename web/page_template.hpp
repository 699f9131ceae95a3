// The web page that plays an intro, without its block (web/page.html with the
// host script and the WebAssembly module inlined), as introkit embeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace intro::web {

extern const std::size_t page_template_size;
extern const std::uint8_t page_template[];

// Empty when introkit was built without emscripten.
inline std::span<const std::uint8_t> page() { return {page_template, page_template_size}; }

}  // namespace intro::web
