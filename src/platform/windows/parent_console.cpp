// stdout and stderr on the parent's console, and a message box otherwise.
#include "platform/windows/parent_console.hpp"

#include <cstdio>

#include <windows.h>

#include "base/windows_text.hpp"

namespace intro::platform::windows {
namespace {

// GetStdHandle gives null when the program has no such handle and INVALID_HANDLE_VALUE when it
// fails; GetFileType also weeds out a handle that is set but not usable.
bool leads_somewhere(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

bool attach_parent_console() {
  const bool out = leads_somewhere(STD_OUTPUT_HANDLE);
  const bool err = leads_somewhere(STD_ERROR_HANDLE);
  if (out && err) return true;
  // Without a parent console to attach to, one redirected stream is still enough for true.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return out || err;
  ::SetConsoleOutputCP(CP_UTF8);
  // Each stream is reopened only if it led nowhere, so with stdout sent to a file, stderr alone
  // moves to the console.
  if (!out) (void)std::freopen("CONOUT$", "w", stdout);
  if (!err) (void)std::freopen("CONOUT$", "w", stderr);
  return true;
}

void show_message_box(const char* title_utf8, const char* text_utf8, bool error) {
  ::MessageBoxW(nullptr, base::to_utf16(text_utf8).c_str(), base::to_utf16(title_utf8).c_str(),
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace intro::platform::windows
