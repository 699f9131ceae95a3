// The error every source reader throws: where in which file, and what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace intro::kit {

// "texts/a.txt:3:14: unknown code {fastr}; expected one of ..."; line and
// column are 1-based and left out when 0 (a file that cannot be read, a
// picture of the wrong size). Control bytes other than line breaks, which a
// source may hold and quote, are written as \xNN so that none reaches the
// terminal raw and a NUL does not cut the message short.
class SourceError : public std::runtime_error {
 public:
  SourceError(const std::string& file, int line, int column, const std::string& what)
      : std::runtime_error(format(file, line, column, what)) {}
  SourceError(const std::string& file, const std::string& what) : SourceError(file, 0, 0, what) {}

 private:
  static std::string format(const std::string& file, int line, int column, const std::string& what);
};

// The most each kind of source file may hold: far more than any real one,
// far less than would hurt.
inline constexpr std::size_t kMaxManifestBytes = 1 << 20;
inline constexpr std::size_t kMaxTextFileBytes = 1 << 16;     // markup for at most 4,095 bytes
inline constexpr std::size_t kMaxPictureFileBytes = 16 << 20;
inline constexpr std::size_t kMaxFontFileBytes = 4 << 20;     // also once unpacked

// A whole source file, read with base::read_file_bounded; throws SourceError
// naming the file for one that cannot be read, is not a regular file or
// holds more than `max_bytes`. `what` names what it should be ("a font").
std::vector<std::uint8_t> read_source(const std::filesystem::path& path, std::size_t max_bytes, const std::string& what);

}  // namespace intro::kit
