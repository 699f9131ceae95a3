// SourceError's message: "file:line:column: what"; bounded reads of source files.
#include "kit/source_error.hpp"

#include <cstdio>

#include "base/read_file.hpp"

namespace intro::kit {
namespace {

void append_escaped(std::string& s, const std::string& text) {
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
    // bytes; as unsigned they go through unchanged, which keeps UTF-8 names readable.
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\n') || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    } else {
      s += ch;
    }
  }
}

}  // namespace

std::string SourceError::format(const std::string& file, int line, int column, const std::string& what) {
  std::string s;
  append_escaped(s, file);
  if (line > 0) {
    s += ':';
    s += std::to_string(line);
  }
  if (line > 0 && column > 0) {
    s += ':';
    s += std::to_string(column);
  }
  s += ": ";
  append_escaped(s, what);
  return s;
}

std::vector<std::uint8_t> read_source(const std::filesystem::path& path, std::size_t max_bytes, const std::string& what) {
  base::ReadResult r = base::read_file_bounded(path, max_bytes, what);
  if (!r.ok()) throw SourceError(path.string(), r.error);
  // The bytes are a member of a local, which a plain return would copy; the move hands over the
  // buffer.
  return std::move(r.bytes);
}

}  // namespace intro::kit
