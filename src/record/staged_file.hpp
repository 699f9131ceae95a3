// A file made under a temporary name beside its destination, for writers
// that hand the name to someone else (spng, ffmpeg) or keep many at once.
#pragma once

#include <filesystem>
#include <string>

namespace intro::record {

class StagedFile {
 public:
  // Creates the empty temporary file; on failure ok() is false and error() says why.
  explicit StagedFile(std::filesystem::path destination);
  ~StagedFile();
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  bool ok() const { return !temp_.empty(); }
  const std::string& temp() const { return temp_; }
  const std::filesystem::path& destination() const { return destination_; }
  const std::string& error() const { return error_; }
  // Renames the temporary file to the destination.
  bool commit();

 private:
  std::filesystem::path destination_;
  std::string temp_;
  std::string error_;
};

}  // namespace intro::record
