// A page opened in the browser on Windows: ShellExecuteEx's "open", which
// starts the program the user chose for .html files.
#include "base/desktop.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

namespace intro::base {

const char* const kChooseABrowser = "choose a default app for .html files in Windows' settings";

bool open_in_browser(const std::filesystem::path& page) {
  // The shell may hand the open to an extension of its own, which wants COM.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring file = std::filesystem::absolute(page).native();
  SHELLEXECUTEINFOW open{};
  open.cbSize = sizeof open;
  // Done before this returns (the program may end at once); no dialog of the
  // shell's own: introkit says what went wrong.
  open.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  open.lpVerb = L"open";
  open.lpFile = file.c_str();
  open.nShow = SW_SHOWNORMAL;
  const bool opened = ::ShellExecuteExW(&open) != FALSE;
  if (SUCCEEDED(com)) ::CoUninitialize();
  return opened;
}

}  // namespace intro::base
