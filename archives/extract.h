#pragma once
// What every container's Extract does once it knows where an entry's
// packed bytes are: decodes them into the caller's sink through a check of
// the bytes, then judges what came out against what the header declares.
#include <cstdint>
#include <memory>
#include <optional>

#include "archives/crc.h"
#include "archives/stream.h"

namespace qx::archives {

// Where an entry's packed bytes lie and what its header says they become.
struct PackedData {
  uint64_t Offset = 0;
  uint64_t Packed = 0;          // bytes from Offset
  uint64_t Size = 0;            // the bytes they decode to, as declared
  std::optional<uint32_t> Crc;  // of those bytes; none when the header stores none
};

// An entry's Input and Output: some 50K of buffers, kept off the stack,
// which is small in the page.
struct EntryStreams {
  EntryStreams(ArchiveBytes& bytes, const PackedData& data, Sink& sink)
      : In(bytes, data.Offset, data.Packed), Out(sink, data.Size) {}
  Input In;
  Output Out;
};

// A stored entry's bytes, as many as out takes: Truncated (ReadError) when
// the packed bytes end (fail) first.
Decoded CopyStored(Input& in, Output& out);

// decode(Input&, Output&) over data's packed bytes into out, and how it
// ended: the decoder's own status once its last bytes are flushed; a
// failure the input explains is ReadError; an Ok whose bytes are not as
// many as declared is BadSize, or not the CRC stored, BadCheck.
template <typename Check, typename Decode>
Decoded DecodeChecked(ArchiveBytes& bytes, const PackedData& data, Sink& out, Decode&& decode) {
  CheckingSink<Check> check(out);
  const auto streams = std::make_unique<EntryStreams>(bytes, data, check);
  Decoded d = decode(streams->In, streams->Out);
  const bool flushed = streams->Out.Flush();
  if (d == Decoded::Ok && !flushed) d = Decoded::Stopped;
  if (d != Decoded::Ok && d != Decoded::Stopped && streams->In.Failed()) d = Decoded::ReadError;
  if (d == Decoded::Ok && check.Count() != data.Size) d = Decoded::BadSize;
  if (d == Decoded::Ok && data.Crc && check.Value() != *data.Crc) d = Decoded::BadCheck;
  return d;
}

}  // namespace qx::archives
