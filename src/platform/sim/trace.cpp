// Trace records, their writer and their digest.
#include "platform/sim/trace.hpp"

#include <cstring>

namespace intro::platform::sim {

void encode_trace_record(const Snapshot& snapshot, std::span<std::uint8_t, kTraceRecordBytes> out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(snapshot.refresh >> (8 * i));
  std::memcpy(out.data() + 4, snapshot.dac.data(), kPaletteBytes);
  std::memcpy(out.data() + 4 + kPaletteBytes, snapshot.screen.data(), kScreenBytes);
}

void TraceWriter::on_snapshot(const Snapshot& snapshot) {
  if (!ok_) return;
  encode_trace_record(snapshot, record_);
  ok_ = std::fwrite(record_.data(), 1, record_.size(), file_) == record_.size();
  if (ok_) ++records_;
}

void TraceDigest::on_snapshot(const Snapshot& snapshot) {
  encode_trace_record(snapshot, record_);
  for (const std::uint8_t b : record_) {
    hash_ ^= b;
    hash_ *= 0x100000001b3ull;
  }
  ++records_;
}

}  // namespace intro::platform::sim
