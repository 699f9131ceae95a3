// UTF-8 to UTF-16 and back through Windows' own converters.
#include "base/windows_text.hpp"

#include <cstdio>
#include <cstdlib>

#include <windows.h>

namespace intro::base {
namespace {

// The console's state before set_console changes it, kept for restore_console to put back. A
// nonzero code_page marks that there is something to restore.
struct ConsoleSetting {
  UINT code_page = 0;  // 0: not changed
  HANDLE handles[2] = {nullptr, nullptr};
  DWORD modes[2] = {0, 0};
};
ConsoleSetting g_console;

// Plain data and Windows' calls only: it runs before any other static is made.
__attribute__((constructor)) void set_console() {
  bool any = false;
  const DWORD which[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 2; ++i) {
    HANDLE h = ::GetStdHandle(which[i]);
    DWORD mode = 0;
    // Output sent to a file or pipe has no console mode, so its handle stays null and
    // restore_console passes over it.
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &mode)) continue;
    g_console.handles[i] = h;
    g_console.modes[i] = mode;
    ::SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    any = true;
  }
  if (!any) return;
  g_console.code_page = ::GetConsoleOutputCP();
  ::SetConsoleOutputCP(CP_UTF8);
  // ExitProcess does not run atexit functions, so end_by_signal calls restore_console itself.
  std::atexit(&restore_console);
}

}  // namespace

void restore_console() {
  if (g_console.code_page == 0) return;
  // Buffered text must reach the console while it still reads UTF-8 and ANSI sequences.
  std::fflush(stdout);
  std::fflush(stderr);
  for (int i = 0; i < 2; ++i) {
    if (g_console.handles[i] != nullptr) ::SetConsoleMode(g_console.handles[i], g_console.modes[i]);
  }
  ::SetConsoleOutputCP(g_console.code_page);
  // A second call, at exit for example, now returns at once.
  g_console.code_page = 0;
}

std::wstring to_utf16(std::string_view utf8) {
  // The converter fails on a length of 0.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The first call only counts: the two bytes of "é" give n = 1. With an explicit length no
  // terminator is counted.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

std::string to_utf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  // The last two arguments must be null for CP_UTF8.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string windows_error_text(unsigned long error) {
  wchar_t* text = nullptr;
  // Windows allocates the buffer and stores its address in text, hence the cast and LocalFree.
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 ? to_utf8(std::wstring_view(text, n)) : "error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  // "Access is denied.\r\n" becomes "Access is denied", ready to stand inside a longer message.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return out;
}

}  // namespace intro::base
