// The error every source reader throws: where in which file, and what is wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace intro::kit {

// "texts/a.txt:3:14: unknown code {fastr}; expected one of ..."; line and
// column are 1-based and left out when 0 (a file that cannot be read, a
// picture of the wrong size).
class SourceError : public std::runtime_error {
 public:
  SourceError(const std::string& file, int line, int column, const std::string& what)
      : std::runtime_error(format(file, line, column, what)) {}
  SourceError(const std::string& file, const std::string& what) : SourceError(file, 0, 0, what) {}

 private:
  static std::string format(const std::string& file, int line, int column, const std::string& what);
};

}  // namespace intro::kit
