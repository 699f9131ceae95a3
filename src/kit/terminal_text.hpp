// Text that reaches a terminal: names and messages as the commands print them.
#pragma once

#include <string>
#include <string_view>

namespace intro::kit {

// `text` with every control byte other than a line break (and DEL) written
// as \xNN, so that a file name or a module's title cannot move the cursor,
// change colours or retitle the terminal, and a NUL does not cut a message
// short. Text without such bytes comes back as it is, so escaping twice
// changes nothing. Every name a command prints goes through here.
std::string terminal_text(std::string_view text);

}  // namespace intro::kit
