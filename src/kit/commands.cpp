// introkit check (the other block commands land with the content tools).
#include "kit/commands.hpp"

#include <cstdio>
#include <string>

#include "kit/block_io.hpp"

namespace intro::kit {

// Registers the check subcommand; parsing it only stores a function in the caller's action, to be
// run later for the exit status: 2 if the block does not load, 1 if it breaks a limit, 0
// otherwise.
void add_block_commands(CLI::App& app, std::function<int()>& action) {
  auto* check = app.add_subcommand("check", "check every limit of a block; exit 1 if any is broken");
  // Static because the stored action reads the path after this function has returned.
  static std::string block_path;
  check->add_option("BLOCK", block_path, "the block file")->required();
  check->callback([&action] {
    action = [] {
      LoadedBlock loaded = load_block_file(block_path, false);
      if (!loaded.block) {
        for (const std::string& e : loaded.errors) std::fprintf(stderr, "introkit: %s\n", e.c_str());
        return 2;
      }
      const std::vector<std::string> violations = block_violations(*loaded.block);
      for (const std::string& v : violations) std::printf("%s: %s\n", block_path.c_str(), v.c_str());
      return violations.empty() ? 0 : 1;
    };
  });
}

}  // namespace intro::kit
