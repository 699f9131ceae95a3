// UTF-8 and Windows' UTF-16, for the Windows side of the base modules and
// the Windows hosts: every name the programs keep is UTF-8, and each becomes
// UTF-16 only at the call into Windows.
//
// PLATFORM: Windows (mingw-w64).
// LIMITATIONS: invalid UTF-8 or a lone surrogate becomes U+FFFD, as
//   MultiByteToWideChar and WideCharToMultiByte make it.
// DEPENDENCIES: Windows' kernel32.
#pragma once

#include <string>
#include <string_view>

namespace intro::base {

std::wstring to_utf16(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

// The console the program writes to, while it runs: its output read as
// UTF-8 (the programs' text is UTF-8), and ANSI sequences taken as a
// terminal takes them (the progress lines' "erase to the end"). Set before
// main() for a program started from a console, and given back as it was
// when the program ends (at exit, or by a signal: signals_windows.cpp calls
// this).
void restore_console();

// Windows' message for an error code of GetLastError(), in UTF-8, without
// the line break Windows ends it with.
std::string windows_error_text(unsigned long error);

}  // namespace intro::base
