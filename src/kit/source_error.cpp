// SourceError's message: "file:line:column: what"; bounded reads of source files.
#include "kit/source_error.hpp"

#include "base/read_file.hpp"
#include "kit/terminal_text.hpp"

namespace intro::kit {

// Static because the constructor calls it to initialise the base class, before the object exists.
std::string SourceError::format(const std::string& file, int line, int column, const std::string& what) {
  std::string s = terminal_text(file);
  if (line > 0) {
    s += ':';
    s += std::to_string(line);
  }
  if (line > 0 && column > 0) {
    s += ':';
    s += std::to_string(column);
  }
  s += ": ";
  s += terminal_text(what);
  return s;
}

std::vector<std::uint8_t> read_source(const std::filesystem::path& path, std::size_t max_bytes, const std::string& what) {
  base::ReadResult r = base::read_file_bounded(path, max_bytes, what);
  if (!r.ok()) throw SourceError(path.string(), r.error);
  return std::move(r.bytes);
}

}  // namespace intro::kit
