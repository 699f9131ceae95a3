// The trace: one record per snapshot the display takes, in order.
//
// Record layout (64,772 bytes, nothing else in the file):
//   u32 little-endian  refresh number
//   768 bytes          DAC, colour 0 first, R G B, 6-bit values
//   64,000 bytes       screen memory, row 0 first
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/sim/sim_pc.hpp"

namespace intro::platform::sim {

inline constexpr std::size_t kTraceRecordBytes = 4 + kPaletteBytes + kScreenBytes;

// Encodes one snapshot as a trace record.
void encode_trace_record(const Snapshot& snapshot, std::span<std::uint8_t, kTraceRecordBytes> out);

// Writes every snapshot to a stdio stream; ok() turns false on the first
// failed write and stays so.
class TraceWriter final : public SnapshotSink {
 public:
  explicit TraceWriter(std::FILE* file) : file_(file) {}
  void on_snapshot(const Snapshot& snapshot) override;
  bool ok() const { return ok_; }
  std::uint64_t records() const { return records_; }

 private:
  std::FILE* file_;
  bool ok_ = true;
  std::uint64_t records_ = 0;
  std::array<std::uint8_t, kTraceRecordBytes> record_{};
};

// FNV-1a, 64 bits: a digest of a trace for golden tests and the player's
// --digest, cheap enough to run over every refresh.
class TraceDigest final : public SnapshotSink {
 public:
  void on_snapshot(const Snapshot& snapshot) override;
  std::uint64_t value() const { return hash_; }
  std::uint64_t records() const { return records_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
  std::uint64_t records_ = 0;
};

}  // namespace intro::platform::sim
