// The present log's lines.
#include "platform/realtime/present_log.hpp"

#include "platform/sim/trace.hpp"

namespace intro::platform::realtime {

// Writes one text line per event through an output file that is created only for a non-empty path;
// each method tests file() first, so without one events are dropped.
PresentLog::PresentLog(const std::string& path) {
  if (!path.empty()) out_ = std::make_unique<base::OutputFile>(path, base::OutputRules{.binary = false});
}

void PresentLog::present(const sim::Snapshot& s) {
  if (!file()) return;
  // A new digest per call keeps earlier presents out of the value.
  sim::TraceDigest digest;
  digest.on_snapshot(s);
  std::fprintf(file(), "present %u %016llx\n", s.refresh, static_cast<unsigned long long>(digest.value()));
}

void PresentLog::key(std::uint32_t refresh, std::uint16_t code) {
  if (file()) std::fprintf(file(), "key %u %04x\n", refresh, code);
}

void PresentLog::close(std::uint32_t refresh) {
  if (file()) std::fprintf(file(), "close %u\n", refresh);
}

}  // namespace intro::platform::realtime
