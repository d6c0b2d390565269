// The ZIP reader over any bytes, as an archive: every entry listed and
// every one it decodes extracted into a sink that refuses past a limit.
// Whatever the bytes, the listing ends (End or a Fault that lasts) within
// as many steps as central records could fit, names stay within 65535
// bytes, an entry never gives more than its declared size, and a failed
// step or extract says why.
#include <cstdint>

#include "archives/stream.h"
#include "archives/zip_reader.h"
#include "fuzz_archives.h"

using namespace qx::archives;
using namespace qx::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryBytes bytes(data, size);
  const bool looksLikeZip = LooksLikeZip(bytes);
  ZipReader reader(bytes);
  // Each step reads one central record of at least 46 bytes, or fails.
  const size_t bound = size / 46 + 2;
  ArchiveReader::Step step = ArchiveReader::Step::Entry;
  for (size_t steps = 0; steps <= bound; ++steps) {
    Entry entry;
    step = reader.Next(&entry);
    if (step == ArchiveReader::Step::End) break;
    if (step == ArchiveReader::Step::Fault) {
      if (reader.Problem().empty()) Fail("a fault with no words");
      continue;
    }
    if (!looksLikeZip) Fail("an entry of what does not look like a ZIP");
    if (!entry.Name || entry.Name->size() > 65535) Fail("no name, or a name too long");
    if (entry.Method.empty()) Fail("no method named");
    if (entry.Encrypted || !DecodesZipMethod(reader.MethodNumber())) continue;
    BudgetSink sink;
    const Decoded d = reader.Extract(sink);
    if (sink.Offered() > entry.Size) Fail("more bytes than the entry declares");
    if (d == Decoded::Ok && sink.Offered() != entry.Size) Fail("Ok with fewer bytes than declared");
    if (d != Decoded::Ok && reader.Problem().empty()) Fail("a failed extract with no words");
  }
  if (step == ArchiveReader::Step::Entry) Fail("more entries than records could fit");
  return 0;
}
