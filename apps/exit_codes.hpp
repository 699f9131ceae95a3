// The exit codes of intro and introkit: one code for one fault, whichever
// command meets it, and the words --help and the man pages give them.
#pragma once

#include <array>

#include "cli_docs.hpp"

namespace intro::cli {

inline constexpr int kExitDone = 0;
// A manifest or source with an error, a block that breaks a limit, an output
// that could not be written, a show that could not be played.
inline constexpr int kExitRefused = 1;
// A wrong command line, or a file named on it that cannot be read or is not
// a block at all.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

inline constexpr const char* kUsageMeaning =
    "a wrong command line, or a file named on it that cannot be read or is not a block at all";

inline constexpr std::array<ExitCode, 4> kIntrokitExitCodes{{
    {kExitDone, "done"},
    {kExitRefused, "refused: a manifest or source with an error, a block that breaks a limit (for check: one is "
                   "broken); or an output that could not be written"},
    {kExitUsage, kUsageMeaning},
    {kExitInterrupted, "ended by Ctrl+C"},
}};

inline constexpr std::array<ExitCode, 4> kIntroExitCodes{{
    {kExitDone, "the show ended (or the block was written)"},
    {kExitRefused, "refused: a manifest with an error or a block that breaks a limit; or it could not play or "
                   "write (no window and no terminal, an output that failed)"},
    {kExitUsage, kUsageMeaning},
    {kExitInterrupted, "ended by Ctrl+C"},
}};

}  // namespace intro::cli
