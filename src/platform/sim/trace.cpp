// Trace records, their writer and their digest.
#include "platform/sim/trace.hpp"

#include <cstring>

namespace intro::platform::sim {

// Turns display snapshots into fixed-size trace records for a stdio stream and folds the same
// bytes, in the same order, into a running hash. Neither sink restarts between snapshots, so
// hashing a complete trace file from its first byte gives the digest of the same run.
void encode_trace_record(const Snapshot& snapshot, std::span<std::uint8_t, kTraceRecordBytes> out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(snapshot.refresh >> (8 * i));
  std::memcpy(out.data() + 4, snapshot.dac.data(), kPaletteBytes);
  std::memcpy(out.data() + 4 + kPaletteBytes, snapshot.screen.data(), kScreenBytes);
}

void TraceWriter::on_snapshot(const Snapshot& snapshot) {
  if (!ok_) return;
  encode_trace_record(snapshot, record_);
  // A short write counts as a failure and leaves records_ alone, though part of that record may
  // already be in the stream.
  ok_ = std::fwrite(record_.data(), 1, record_.size(), file_) == record_.size();
  if (ok_) ++records_;
}

void TraceDigest::on_snapshot(const Snapshot& snapshot) {
  // The record's bytes in the record's order, taken where they are.
  std::uint8_t refresh[4];
  for (int i = 0; i < 4; ++i) refresh[i] = static_cast<std::uint8_t>(snapshot.refresh >> (8 * i));
  std::uint64_t hash = hash_;
  const auto add = [&hash](std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
      hash ^= b;
      hash *= 0x100000001b3ull;
    }
  };
  add(refresh);
  add(snapshot.dac);
  add(snapshot.screen);
  hash_ = hash;
  ++records_;
}

}  // namespace intro::platform::sim
