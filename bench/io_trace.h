#pragma once
// What bench/io_trace_shim.cpp notes about the process it is loaded into,
// one record per read from the terminal that returned bytes and per write
// to it: the benchmarks time the span from a key's read to the frame's
// write inside the process, and cut the output into the frames written.
#include <cstdint>

namespace qx::bench {

// The variable that names the file the records go to.
inline constexpr const char* IoTraceVariable = "QX_IO_TRACE";

enum class IoKind : uint8_t { Read = 1, Write = 2 };

struct IoRecord {
  int64_t Ns;     // CLOCK_MONOTONIC: a read's return, a write's call
  int64_t Bytes;  // what the call returned
  IoKind Kind;
  uint8_t First;  // a read's first byte
  uint8_t Padding[6];
};

}  // namespace qx::bench
