// introkit new: the command line of the starting point (kit/new_intro.hpp).
#include "introkit/new_command.hpp"

#include <cstdio>
#include <string>

#include "kit/source_error.hpp"
#include "kit/terminal_text.hpp"

namespace intro::kit {
namespace {

// Writes the starter folder for a new intro and prints the command that plays it. Registration
// binds the command-line options to one shared static object; choosing the command stores run_new
// as the action, which reads the same object once parsing is over.
struct NewOptions {
  std::string dir;
  NewIntro own;
};

// Made on first use and shared, which lets run_new be a plain function without captures.
NewOptions& options() {
  static NewOptions o;
  return o;
}

int run_new() {
  const NewOptions& o = options();
  // Only SourceError becomes a message and exit code 1; other exceptions pass to the caller.
  try {
    write_new_intro(o.dir, o.own);
  } catch (const SourceError& e) {
    std::fprintf(stderr, "introkit: %s\n", e.what());
    return 1;
  }
  // Cleaned for display only; the folder itself was written under the name as given.
  const std::string dir = terminal_text(o.dir);
  std::printf("%s: a new intro; play it with  introkit watch %s/intro.toml\n", dir.c_str(), dir.c_str());
  return 0;
}

}  // namespace

void add_new_command(CLI::App& app, std::function<int()>& action) {
  NewOptions& o = options();
  auto* cmd = app.add_subcommand(
      "new", "write a starting point for an intro of your own into DIR: intro.toml (its comments explain each "
             "setting), picture.png, fonts/font.txt, texts/; it builds and plays as it is");
  // Required, so run_new isn't reached without a folder.
  cmd->add_option("DIR", o.dir, "the folder to write: new or empty")->required();
  cmd->add_option("--picture", o.own.picture,
                  "your picture (PNG, JPEG, GIF or PCX, any size), copied into DIR and named in intro.toml instead "
                  "of the starter's")
      ->type_name("FILE");
  cmd->add_option("--font", o.own.font,
                  "your 8x16 font (PSF, also .psf.gz; a glyph .txt; a raw 4,096-byte font), copied into DIR/fonts "
                  "and used as fonts 1 to 5 (plain, bold, outline, italic, shadow)")
      ->type_name("FILE");
  cmd->add_option("--music", o.own.music,
                  "your tracker module (MOD, S3M, XM, IT, ...), copied into DIR and named in intro.toml's [music]; "
                  "without it [music] is there as comments")
      ->type_name("FILE");
  cmd->callback([&action] { action = run_new; });
}

}  // namespace intro::kit
