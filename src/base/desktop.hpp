// A file opened as the desktop opens it: a page in the user's browser.
//
// PLATFORM: POSIX desktops (desktop.cpp: $BROWSER, else xdg-open where there
//   is a display) and Windows (desktop_windows.cpp: ShellExecuteEx, the
//   program the user chose for the file's kind).
// LIMITATIONS: whether the browser then shows the page is the browser's
//   matter; true means the open was asked for and taken.
// DEPENDENCIES: POSIX and spawn_child, or Windows' shell32 and ole32.
#pragma once

#include <filesystem>
#include <string>

namespace intro::base {

// Opens `page` in the browser. False when there is no browser to ask (no
// $BROWSER and no display; no program for .html files) or it refused.
bool open_in_browser(const std::filesystem::path& page);

// What a user does when there was none: "set BROWSER"; on Windows, choose a
// program for .html files.
extern const char* const kChooseABrowser;

}  // namespace intro::base
