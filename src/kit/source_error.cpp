// SourceError's message: "file:line:column: what".
#include "kit/source_error.hpp"

namespace intro::kit {

std::string SourceError::format(const std::string& file, int line, int column, const std::string& what) {
  std::string s = file;
  if (line > 0) {
    s += ':';
    s += std::to_string(line);
  }
  if (line > 0 && column > 0) {
    s += ':';
    s += std::to_string(column);
  }
  s += ": ";
  s += what;
  return s;
}

}  // namespace intro::kit
