// introkit: makes, checks, shows, dumps, records and exports intro blocks.
#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "kit/commands.hpp"
#include "version.hpp"
// introkit_core, with which the build makes the built-in block, leaves out the
// commands that need that block.
#ifndef INTRO_KIT_CORE
#include "kit/export_command.hpp"
#include "record/record_command.hpp"
#endif

int main(int argc, char** argv) {
  CLI::App app{"Makes intro blocks from a picture, fonts, texts and settings, and checks, shows, dumps and records them."};
  app.set_version_flag("--version", std::string("introkit ") + intro::kVersion);
  app.require_subcommand(0, 1);
  std::function<int()> action;
  intro::kit::add_block_commands(app, action);
#ifndef INTRO_KIT_CORE
  intro::record::add_record_command(app, action);
  intro::kit::add_export_command(app, action);
#endif
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  if (!action) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  }
  return action();
}
