#pragma once
// What the fuzz targets of the archive decoders and readers share: a sink
// that refuses past a budget, and the checks made after every decode and
// every entry, whatever the bytes were. A failed check aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "archives/reader.h"
#include "archives/stream.h"

namespace qx::fuzz {

using archives::Decoded;

// What a sink takes before it refuses, as one at the unpacker's limit.
constexpr uint64_t Budget = 1 << 20;

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

// Counts every byte it is offered; refuses once they pass its budget.
class BudgetSink final : public archives::Sink {
 public:
  explicit BudgetSink(uint64_t budget = Budget) : budget_(budget) {}
  bool Write(const uint8_t*, size_t size) override {
    offered_ += size;
    return offered_ <= budget_;
  }
  uint64_t Offered() const { return offered_; }

 private:
  uint64_t budget_;
  uint64_t offered_ = 0;
};

inline bool IsStatus(Decoded d) { return d >= Decoded::Ok && d <= Decoded::ReadError; }

inline bool OneOf(Decoded d, std::initializer_list<Decoded> statuses) {
  for (Decoded s : statuses)
    if (d == s) return true;
  return false;
}

// How a method's stream ends: at the declared size (so Ok only with all of
// it), or at a mark of its own (Ok with bytes to spare, which the container
// finds BadSize).
enum class Ending { AtSize, AtMark };

struct Decoding {
  Decoded Status;
  uint64_t Left;  // of the declared size, never put
};

// decode(Input&, Output&) over the size bytes at data, declared bytes out
// into a sink of budget, its output flushed after. It ends with a status,
// puts no more than declared and hands every byte it put to the sink.
template <typename Decode>
Decoding RunDecoder(const uint8_t* data, size_t size, uint64_t declared, uint64_t budget, Ending ending,
                    Decode decode) {
  archives::MemoryBytes bytes(data, size);
  archives::Input in(bytes, 0, size);
  BudgetSink sink(budget);
  archives::Output out(sink, declared);
  Decoded d = decode(in, out);
  if (!IsStatus(d)) Fail("a decoder ended with no status");
  if (!out.Flush() && d == Decoded::Ok) d = Decoded::Stopped;
  if (out.Left() > declared) Fail("a decoder put more bytes than declared");
  if (sink.Offered() > declared) Fail("a decoder handed on more bytes than declared");
  if (sink.Offered() + out.Left() != declared) Fail("bytes put and bytes handed on differ");
  if (ending == Ending::AtSize && d == Decoded::Ok && out.Left() != 0) Fail("a decoder ended Ok short of the size");
  return {d, out.Left()};
}

// An entry's Extract into sink: a status, no more bytes than it declares,
// and a file's every byte when Ok.
inline void CheckExtract(Decoded d, const archives::Entry& entry, const BudgetSink& sink) {
  if (!IsStatus(d)) Fail("an extract ended with no status");
  if (sink.Offered() > entry.Size) Fail("an extract gave more bytes than the entry declares");
  if (d == Decoded::Ok && entry.Kind == archives::EntryKind::File && sink.Offered() != entry.Size)
    Fail("an extract ended Ok short of the entry's size");
}

// Every entry reader lists, no more than most of them (each header takes
// bytes of its own), each extracted and checked unless skip(entry, n)
// leaves it.
template <typename Skip>
void RunEntries(archives::ArchiveReader& reader, size_t most, Skip skip) {
  archives::Entry entry;
  for (size_t n = 0; reader.Next(&entry) == archives::ArchiveReader::Step::Entry; ++n) {
    if (n >= most) Fail("the entries do not end");
    if (skip(entry, n)) continue;
    BudgetSink sink;
    CheckExtract(reader.Extract(sink), entry, sink);
  }
}

// A decoder over a declared size of two bytes (times 16, so up to four
// times the sink's budget), then the packed bytes.
template <typename Decode>
void RunSizedDecoder(const uint8_t* data, size_t size, Decode decode) {
  if (size < 2) return;
  const uint64_t declared = static_cast<uint64_t>(data[0] | data[1] << 8) * 16;
  RunDecoder(data + 2, size - 2, declared, Budget, Ending::AtSize, decode);
}

// A format's reader over the bytes: asked first whether they look like
// the format (whatever it answers), then every entry listed, at most one
// per smallest header's bytes, and every other one extracted but for
// those encrypted.
template <typename LooksLike, typename Open>
void RunReader(const uint8_t* data, size_t size, size_t smallestHeader, LooksLike looksLike, Open open) {
  archives::MemoryBytes bytes(data, size);
  (void)looksLike(bytes);
  const auto reader = open(bytes);
  RunEntries(*reader, size / smallestHeader + 1,
             [](const archives::Entry& e, size_t n) { return e.Encrypted || n % 2 == 1; });
}

}  // namespace qx::fuzz
