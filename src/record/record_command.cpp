// Stand-in until the recorder lands.
#include "record/record_command.hpp"

namespace intro::record {

void add_record_command(CLI::App&, std::function<int()>&) {}

}  // namespace intro::record
