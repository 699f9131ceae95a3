// Standard output for a Windows window program: the console of the command
// line that started it, when there is one.
//
// PLATFORM: Windows.
// LIMITATIONS: a window program is not waited for by cmd.exe, so what it
//   prints there comes after the next prompt; PowerShell and a script's
//   `start /wait` wait. Output already redirected (a file, a pipe) stays so.
// DEPENDENCIES: Windows' kernel32.
#pragma once

namespace intro::platform::windows {

// Points stdout and stderr at the parent's console where they lead nowhere
// and the program was started from one; true when they lead somewhere now.
bool attach_parent_console();

// A message for a person when there is no console to print it to.
void show_message_box(const char* title_utf8, const char* text_utf8, bool error);

}  // namespace intro::platform::windows
