#include "decoder_rates.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "archives/arc_methods.h"
#include "archives/arj_fast.h"
#include "archives/explode.h"
#include "archives/inflate.h"
#include "archives/lzh_methods.h"
#include "archives/lzh_static.h"
#include "archives/stream.h"
#include "archives/unreduce.h"
#include "archives/unshrink.h"
#include "archives/zoo_lzw.h"
#include "encoders/arc_encoders.h"
#include "encoders/lzh_encoders.h"
#include "encoders/zip_encoders.h"
#include "encoders/zoo_encoders.h"
#include "figures.h"
#include "newsletter_text.h"
#include "packed_entry.h"
#include "run_program.h"
#include "thousands.h"

namespace qx::bench {
namespace {

namespace fs = std::filesystem;
using archives::Decoded;
using archives::Format;

constexpr double Target = 0.10;

// ARJ's methods 1 to 3: LZH's static codes over a 26 KiB window with 17
// position codes, as its reader decodes them.
constexpr archives::LzhStaticShape ArjShape{26624, 17, 5};

// A text, and the raw deflate stream zlib makes of it.
struct Reference {
  std::string What;
  std::string Text;
  std::string Deflated;
  std::vector<double> ZlibRates;  // MB/s, every round's
};

using Decoder = std::function<Decoded(archives::Input&, archives::Output&)>;

struct Case {
  std::string Method;
  std::string PackedBy;
  Reference* Ref = nullptr;
  std::string Packed;
  Decoder Decode;
  std::vector<double> Ratios, Rates;
};

class CountingSink final : public archives::Sink {
 public:
  bool Write(const uint8_t*, size_t size) override {
    count_ += size;
    return true;
  }
  uint64_t Count() const { return count_; }

 private:
  uint64_t count_ = 0;
};

class StringSink final : public archives::Sink {
 public:
  bool Write(const uint8_t* data, size_t size) override {
    bytes_.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string RawDeflate(const std::string& text) {
  z_stream s{};
  if (deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  std::string out(deflateBound(&s, text.size()), '\0');
  s.next_in = const_cast<Bytef*>(Data(text));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&s, Z_FINISH) == Z_STREAM_END;
  out.resize(s.total_out);
  deflateEnd(&s);
  return done ? out : "";
}

// zlib at its fastest: the whole stream in one call into one buffer.
// Milliseconds, or -1 when it does not inflate to the text's size.
double InflateMs(const Reference& ref, std::string& out) {
  z_stream s{};
  const double start = NowMs();
  if (inflateInit2(&s, -15) != Z_OK) return -1;
  s.next_in = const_cast<Bytef*>(Data(ref.Deflated));
  s.avail_in = static_cast<uInt>(ref.Deflated.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&s, Z_FINISH);
  inflateEnd(&s);
  const double took = NowMs() - start;
  return r == Z_STREAM_END && s.total_out == ref.Text.size() ? took : -1;
}

// The decoder on the packed bytes, through an Output into sink.
Decoded Decode(const Case& c, archives::Sink& sink) {
  archives::MemoryBytes bytes(Data(c.Packed), c.Packed.size());
  archives::Input in(bytes, 0, c.Packed.size());
  archives::Output out(sink, c.Ref->Text.size());
  const Decoded d = c.Decode(in, out);
  if (d != Decoded::Ok) return d;
  if (!out.Flush()) return Decoded::Stopped;
  return out.Left() == 0 ? Decoded::Ok : Decoded::BadSize;
}

double DecodeMs(const Case& c) {
  CountingSink sink;
  const double start = NowMs();
  const Decoded d = Decode(c, sink);
  const double took = NowMs() - start;
  return d == Decoded::Ok && sink.Count() == c.Ref->Text.size() ? took : -1;
}

bool Spill(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out.flush());
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An archive a tool makes of one file, and its first entry's packed bytes,
// which must be of the method expected.
bool ToolEntry(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& archive, Format format,
               int method, std::string* packed, std::string* problem) {
  if (!RunOrSay(argv, dir, dir.parent_path() / "tool.log", problem)) return false;
  const auto entry = FirstPackedEntry(format, Slurp(archive));
  if (!entry) {
    *problem += archive.filename().string() + ": its first entry's header is not as expected\n";
    return false;
  }
  if (entry->Method != method) {
    *problem += argv[0] + " packed " + archive.filename().string() + " by method " + std::to_string(entry->Method) +
                ", not " + std::to_string(method) + "\n";
    return false;
  }
  *packed = entry->Packed;
  return true;
}

struct Fixtures {
  Reference Text, Table;
  std::vector<Case> Cases;
};

bool MakeFixtures(const DecoderRun& run, const fs::path& scratch, Fixtures& f, std::string* problem) {
  f.Text = {"newsletter-like text", Article(run.TextSize, 1), "", {}};
  f.Table = {"a table of figures", FigureTable(run.TextSize, 2), "", {}};
  for (Reference* ref : {&f.Text, &f.Table}) {
    ref->Deflated = RawDeflate(ref->Text);
    if (ref->Deflated.empty()) {
      *problem += "zlib's deflate failed\n";
      return false;
    }
  }
  const std::string& text = f.Text.Text;
  std::vector<Case>& cases = f.Cases;
  const auto add = [&](std::string method, std::string by, std::string packed, Decoder decode,
                       Reference* ref = nullptr) {
    cases.push_back(
        {std::move(method), std::move(by), ref ? ref : &f.Text, std::move(packed), std::move(decode), {}, {}});
  };
  const std::string packer = "the tests' packer";

  // What the archivers write, from the text in a folder of its own.
  const fs::path files = scratch / "files";
  fs::create_directories(files);
  if (!Spill(files / "TEXT.TXT", text) || !Spill(files / "TABLE.TXT", f.Table.Text)) {
    *problem += "cannot write the text into " + files.string() + "\n";
    return false;
  }
  const auto tool = [&](const std::vector<std::string>& argv, const std::string& archive, Format format, int method,
                        std::string* packed) {
    std::vector<std::string> full = argv;
    for (std::string& a : full)
      if (a == archive) a = (scratch / archive).string();
    return ToolEntry(full, files, scratch / archive, format, method, packed, problem);
  };
  std::string deflate64, arc4, arc8, arc9, lh[3], arj[4];
  bool made = tool({"7z", "a", "-tzip", "-mm=Deflate64", "D64.ZIP", "TEXT.TXT"}, "D64.ZIP", Format::Zip, 9, &deflate64);
  made &= tool({"arc", "a", "M4.ARC", "TABLE.TXT"}, "M4.ARC", Format::Arc, 4, &arc4);
  made &= tool({"arc", "a", "M8.ARC", "TEXT.TXT"}, "M8.ARC", Format::Arc, 8, &arc8);
  made &= tool({"arc", "aq", "M9.ARC", "TEXT.TXT"}, "M9.ARC", Format::Arc, 9, &arc9);
  for (int m = 5; m <= 7; ++m) {
    const std::string name = std::string("LH") + std::to_string(m) + ".LZH";
    made &= tool({"jlha", std::string("-a0o") + std::to_string(m), name, "TEXT.TXT"}, name, Format::Lzh, m, &lh[m - 5]);
  }
  for (int m = 1; m <= 4; ++m) {
    const std::string name = std::string("M") + std::to_string(m) + ".ARJ";
    made &= tool({"arj", "a", std::string("-m") + std::to_string(m), "-y", name, "TEXT.TXT"}, name, Format::Arj, m,
                 &arj[m - 1]);
  }
  if (!made) return false;

  add("ZIP shrunk (1)", packer, test::Shrink(text), archives::Unshrink);
  for (int factor = 1; factor <= 4; ++factor)
    add(std::string("ZIP reduced (") + std::to_string(factor + 1) + ", factor " + std::to_string(factor) + ")", packer,
        test::Reduce(text, factor),
        [factor](archives::Input& in, archives::Output& out) { return archives::Unreduce(in, out, factor); });
  for (const bool big : {false, true})
    for (const bool literals : {false, true})
      add(std::string("ZIP imploded (6), ") + (big ? "8K" : "4K") + " window, " + (literals ? "3" : "2") + " trees",
          packer, test::Implode(text, big, literals), [big, literals](archives::Input& in, archives::Output& out) {
            return archives::Explode(in, out, big, literals);
          });
  add("ZIP deflated (8)", "zlib's deflate, level 6", f.Text.Deflated,
      [](archives::Input& in, archives::Output& out) { return archives::Inflate(in, out, false); });
  add("ZIP Deflate64 (9)", "`7z a -tzip -mm=Deflate64`", deflate64,
      [](archives::Input& in, archives::Output& out) { return archives::Inflate(in, out, true); });

  const auto arc = [](int method) {
    return [method](archives::Input& in, archives::Output& out) { return archives::DecodeArc(in, out, method); };
  };
  const std::string packed = test::ArcPack(text);
  add("ARC packed (3)", packer, packed, arc(3));
  add("ARC squeezed (4), on the table of figures", "`arc a`", arc4, arc(4), &f.Table);
  add("ARC crunched (5)", packer, test::TwelveBitCodes(test::ArcOldCrunchCodes(text, false)), arc(5));
  add("ARC crunched (6)", packer, test::TwelveBitCodes(test::ArcOldCrunchCodes(packed, false)), arc(6));
  add("ARC crunched (7)", packer, test::TwelveBitCodes(test::ArcOldCrunchCodes(packed, true)), arc(7));
  add("ARC crunched (8)", "`arc a`", arc8, arc(8));
  add("ARC squashed (9)", "`arc aq`", arc9, arc(9));

  add("LZH -lh1-", packer, test::PackLh1(text), archives::DecodeLh1);
  add("LZH -lzs-", packer, test::PackLzs(text), archives::DecodeLzs);
  add("LZH -lz5-", packer, test::PackLz5(text), archives::DecodeLz5);
  const archives::LzhStaticShape* shapes[] = {&archives::Lh5, &archives::Lh6, &archives::Lh7};
  for (int m = 5; m <= 7; ++m) {
    const archives::LzhStaticShape shape = *shapes[m - 5];
    add(std::string("LZH -lh") + std::to_string(m) + "-", std::string("`jlha -a0o") + std::to_string(m) + "`",
        lh[m - 5],
        [shape](archives::Input& in, archives::Output& out) { return archives::DecodeLzhStatic(in, out, shape); });
  }
  for (int m = 1; m <= 4; ++m)
    add(
        std::string("ARJ method ") + std::to_string(m), std::string("`arj a -m") + std::to_string(m) + "`", arj[m - 1],
        m == 4 ? Decoder(archives::DecodeArjFast) : [](archives::Input& in, archives::Output& out) {
          return archives::DecodeLzhStatic(in, out, ArjShape);
        });
  add("ZOO LZW (1)", packer, test::ZooLzw(text), archives::DecodeZooLzw);
  return true;
}

std::string Ratio(const Spread& s) {
  char line[96];
  std::snprintf(line, sizeof line, "**%.2f ×** (%.2f-%.2f)", s.Median, s.Least, s.Most);
  return line;
}

std::string Rate(const Spread& s) {
  char line[64];
  std::snprintf(line, sizeof line, "%.0f (%.0f-%.0f)", s.Median, s.Least, s.Most);
  return line;
}

}  // namespace

bool MeasureDecoders(const DecoderRun& run, const fs::path& scratch, std::vector<std::string>* missed) {
  Fixtures f;
  std::string problem;
  if (!MakeFixtures(run, scratch, f, &problem)) {
    std::fprintf(stderr, "%s", problem.c_str());
    return false;
  }
  // Each decodes to its text; the same passes warm the caches.
  for (const Case& c : f.Cases) {
    StringSink sink;
    const Decoded d = Decode(c, sink);
    if (d != Decoded::Ok || sink.Bytes() != c.Ref->Text) {
      std::fprintf(stderr, "%s: does not decode to its text (status %d, %zu bytes)\n", c.Method.c_str(),
                   static_cast<int>(d), sink.Bytes().size());
      return false;
    }
  }
  std::string inflated(run.TextSize, '\0');
  for (int round = 0; round < run.Rounds; ++round) {
    for (Case& c : f.Cases) {
      const double zlibMs = InflateMs(*c.Ref, inflated);
      const double ms = DecodeMs(c);
      if (zlibMs <= 0 || ms <= 0) {
        std::fprintf(stderr, "%s: a timed decode failed\n", zlibMs <= 0 ? "zlib's inflate" : c.Method.c_str());
        return false;
      }
      const double mb = static_cast<double>(run.TextSize) / 1e6;
      c.Ref->ZlibRates.push_back(mb / (zlibMs / 1e3));
      c.Rates.push_back(mb / (ms / 1e3));
      c.Ratios.push_back(zlibMs / ms);
    }
  }

  std::printf(
      "Each decoder on %s bytes of %s, called on an entry's packed bytes alone (no archive reader, no "
      "CRC), its output through an `Output` into a sink that only counts. zlib %s: its deflate at level 6 "
      "(raw) packs the text to %s bytes, and its inflate, the whole stream in one call into one buffer, "
      "runs at %s MB/s (MB = 10^6 bytes). %d round%s: in each, zlib's inflate and then the decoder, once "
      "each; the ratio of the decoder's rate to zlib's within the round, its median (least-most). The "
      "squeezed row is against zlib on its own text, %s bytes of rows of random figures (%s deflated; "
      "zlib at %s MB/s), since `arc` crunches the newsletter text.\n\n",
      Thousands(run.TextSize).c_str(), f.Text.What.c_str(), zlibVersion(), Thousands(f.Text.Deflated.size()).c_str(),
      Rate(SpreadOf(f.Text.ZlibRates)).c_str(), run.Rounds, run.Rounds == 1 ? "" : "s", Thousands(run.TextSize).c_str(),
      Thousands(f.Table.Deflated.size()).c_str(), Rate(SpreadOf(f.Table.ZlibRates)).c_str());
  std::printf("| method | packed by | packed bytes | MB/s | × zlib's inflate | target ≥ %.2f × |\n", Target);
  std::printf("|---|---|---|---|---|---|\n");
  for (const Case& c : f.Cases) {
    const Spread ratio = SpreadOf(c.Ratios);
    const bool met = ratio.Median >= Target;
    std::printf("| %s | %s | %s | %s | %s | %s |\n", c.Method.c_str(), c.PackedBy.c_str(),
                Thousands(c.Packed.size()).c_str(), Rate(SpreadOf(c.Rates)).c_str(), Ratio(ratio).c_str(),
                !run.Judge ? "not judged"
                : met      ? "met"
                           : "**not met**");
    if (run.Judge && !met) {
      char line[200];
      std::snprintf(line, sizeof line, "%s decodes at %.3f × zlib's inflate (target %.2f ×)", c.Method.c_str(),
                    ratio.Median, Target);
      missed->push_back(line);
    }
  }
  return true;
}

}  // namespace qx::bench
