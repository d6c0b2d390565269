// The ARC decoders and reader over any bytes. The first byte picks what
// runs: with its high bit, the reader over the bytes after the first three,
// each entry extracted; else one method's decoder (the byte mod 12, so the
// unknown ones too) over them, the next two bytes and the first's middle
// bits giving the size declared (up to 8 MiB, past the sink's budget).
// Whatever the bytes, each decode ends with a status, never gives the sink
// more than the size declared, and is Ok only with all of it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archives/arc_methods.h"
#include "archives/arc_reader.h"
#include "archives/stream.h"

namespace {

using qx::archives::Decoded;

constexpr uint64_t Budget = 1 << 20;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_arc: %s\n", what);
  std::abort();
}

// Takes bytes up to its budget, then refuses; counts all it was offered.
class BudgetSink final : public qx::archives::Sink {
 public:
  bool Write(const uint8_t*, size_t size) override {
    offered_ += size;
    return offered_ <= Budget;
  }
  uint64_t Offered() const { return offered_; }

 private:
  uint64_t offered_ = 0;
};

void CheckEnd(Decoded result, const BudgetSink& sink, uint64_t declared) {
  switch (result) {
    case Decoded::Ok:
    case Decoded::Stopped:
    case Decoded::Truncated:
    case Decoded::Damaged:
    case Decoded::BadCheck:
    case Decoded::BadSize:
    case Decoded::UnknownMethod:
    case Decoded::ReadError: break;
    default: Fail("a decode ended without a status");
  }
  if (sink.Offered() > declared) Fail("more bytes than declared");
  if (result == Decoded::Ok && sink.Offered() != declared) Fail("Ok with fewer bytes than declared");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  qx::archives::MemoryBytes bytes(data + 3, size - 3);
  if (data[0] & 0x80) {
    qx::archives::LooksLikeArc(bytes);
    auto reader = qx::archives::OpenArc(bytes);
    qx::archives::Entry entry;
    for (unsigned n = 0; reader->Next(&entry) == qx::archives::ArchiveReader::Step::Entry; ++n) {
      if ((data[0] & 1) && n % 2 == 1) continue;  // some left unextracted
      BudgetSink sink;
      CheckEnd(reader->Extract(sink), sink, entry.Size);
    }
    return 0;
  }
  const int method = data[0] % 12;
  const uint64_t declared = static_cast<uint64_t>(data[1] | data[2] << 8) << ((data[0] >> 4) & 7);
  qx::archives::Input in(bytes, 0, size - 3);
  BudgetSink sink;
  qx::archives::Output out(sink, declared);
  CheckEnd(qx::archives::DecodeArc(in, out, method), sink, declared);
  return 0;
}
