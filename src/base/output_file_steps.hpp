// The file system's steps that OutputFile::commit_together takes, for
// output_file_shared.cpp: one side in output_file.cpp (POSIX), one in
// output_file_windows.cpp. Not for callers outside src/base.
#pragma once

#include <string>

namespace intro::base::output_steps {

// What is at `path` now (a symlink is not followed).
struct Found {
  bool exists = false;
  bool regular = false;  // a regular file, which a second name can keep
};
Found look_at(const std::string& path);

// A second name for the regular file `path`, beside it, made with a name of
// temporary_pattern(NAME, "~"); empty where the file system has none.
std::string second_name(const std::string& path);

// `from` renamed over `to`, in one step.
void put_back(const std::string& from, const std::string& to);

void remove(const std::string& path);

}  // namespace intro::base::output_steps
