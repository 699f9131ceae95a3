// The man pages' command and option sections and the bash completion, made
// from the programs' own command-line definitions, so that neither can drift
// from --help.
//
// The build asks each program for them (tools/man_page.cmake); the options
// that do so are not in --help:
//   PROGRAM --bash-completion        a completion function for bash
//   PROGRAM --man-section NAME       roff for the man page's template: synopsis,
//                                    commands, options or exit-status
#pragma once

#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace intro::cli {

// One exit code and what it means; the table a program's --help footer and
// its man page's EXIT STATUS both come from.
struct ExitCode {
  int code = 0;
  const char* meaning = "";
};

// "Exit codes: 0 ...; 1 ...; ..." for --help.
std::string exit_codes_help(std::span<const ExitCode> codes);

// When argv asks for one of the documents above, prints it to standard output
// and returns true (the program then exits 0); false otherwise.
bool print_generated_docs(const CLI::App& app, const std::string& name, std::span<const ExitCode> codes, int argc,
                          char** argv);

// The documents themselves, for a program called `name`.
std::string bash_completion(const CLI::App& app, const std::string& name);
std::string man_section(const CLI::App& app, std::span<const ExitCode> codes, const std::string& name,
                        const std::string& section);

}  // namespace intro::cli
