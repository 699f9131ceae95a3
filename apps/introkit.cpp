// introkit: makes, checks, shows, dumps, records and exports intro blocks.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "base/signals.hpp"
#include "cli_docs.hpp"
#include "exit_codes.hpp"
#include "introkit/block_commands.hpp"
#include "kit/nearest_name.hpp"
#include "version.hpp"
// introkit_core, with which the build makes the built-in block, leaves out the
// commands that need that block.
#ifndef INTRO_KIT_CORE
#include "introkit/export_command.hpp"
#include "introkit/new_command.hpp"
#include "introkit/play_music_command.hpp"
#include "kit/export_exe.hpp"
#include "introkit/watch_command.hpp"
#include "introkit/record_command.hpp"
#include "introkit/studio_command.hpp"
#endif

int main(int argc, char** argv) {
  // Ctrl+C, SIGTERM, a hang-up or SIGQUIT leaves no half-written file, temporary folder or child behind.
  intro::base::install_signal_handlers();
  CLI::App app{"Makes intro blocks from a picture, fonts, texts and settings, and checks, shows, dumps and records them."};
  app.set_version_flag("--version", std::string("introkit ") + intro::kVersion, "print the version and exit");
  app.require_subcommand(0, 1);
  std::function<int()> action;
#ifdef INTRO_KIT_CORE
  intro::kit::add_block_commands(app, action);
#else
  intro::kit::add_block_commands(app, action, &intro::kit::dos_music_refusal, &intro::kit::dos_music_warning);
#endif
#ifndef INTRO_KIT_CORE
  intro::record::add_record_command(app, action);
  intro::kit::add_export_command(app, action);
  intro::kit::add_watch_command(app, action);
  intro::kit::add_new_command(app, action);
  intro::kit::add_play_music_command(app, action);
  intro::kit::add_studio_command(app, action);
#endif
  const std::string exit_codes = intro::cli::exit_codes_help(intro::cli::kIntrokitExitCodes);
  app.footer(exit_codes);
  std::vector<std::string> commands;
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    commands.push_back(sub->get_name());
    sub->footer(exit_codes);
  }
  if (intro::cli::print_generated_docs(app, "introkit", intro::cli::kIntrokitExitCodes, argc, argv)) return 0;
  // A word where the command goes that is none: name the nearest.
  if (argc > 1 && argv[1][0] != '-' &&
      std::find(commands.begin(), commands.end(), std::string(argv[1])) == commands.end()) {
    const std::string near = intro::kit::nearest_name(argv[1], commands);
    std::string list;
    for (const std::string& c : commands) list += (list.empty() ? "" : ", ") + c;
    std::fprintf(stderr, "introkit: unknown command '%s'%s (the commands: %s)\n", argv[1],
                 near.empty() ? "" : ("; did you mean '" + near + "'?").c_str(), list.c_str());
    return intro::cli::kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string where = "introkit";
    for (const CLI::App* sub : app.get_subcommands()) where += " " + sub->get_name();
    std::fprintf(stderr, "%s: %s\n%s --help tells more\n", where.c_str(), e.what(), where.c_str());
    return intro::cli::kExitUsage;
  }
  if (!action) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  }
  const int code = action();
  // A command that stopped in order on a signal ends by it, as the shell expects.
  if (const int signal = intro::base::stop_requested(); signal != 0) intro::base::end_by_signal(signal);
  return code;
}
