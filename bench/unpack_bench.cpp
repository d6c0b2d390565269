// Unpacking an issue's archive: the library's unpack and the whole
// qx-unpack run of a deflated ZIP (20 entries, 1 MiB unpacked), each many
// times; each decoder's output rate against zlib's inflate; and qx-unpack on
// the same issue in every format, against the deflated ZIP. Prints
// Markdown; exits 1 naming each target missed. --short: one quick round of
// everything on smaller inputs, judging nothing (its checks still count).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decoder_rates.h"
#include "figures.h"
#include "issue_packs.h"
#include "newsletter_text.h"
#include "unpack/output_tree.h"
#include "unpack/unpacker.h"

namespace {

namespace fs = std::filesystem;
using qx::bench::NowMs;

struct Figures {
  double Median, Min, P90, Max;
};

Figures Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms[ms.size() * 9 / 10], ms.back()};
}

void Print(const char* what, int runs, const Figures& f) {
  std::printf("| %s (%d runs) | **%.2f ms** | %.2f ms | %.2f ms | %.2f ms |\n", what, runs, f.Median, f.Min, f.P90,
              f.Max);
}

// The deflated ZIP by the library's Unpack and by qx-unpack, as before
// the other formats were read.
bool MeasureDeflatedZip(size_t unpacked, int entries, int libraryRuns, int programRuns, int warmUps,
                        const fs::path& scratch) {
  const fs::path pack = scratch / "ISSUE7.ZIP", dest = scratch / "zip-dest";
  const std::string zip = qx::bench::DeflatedZip(qx::bench::IssueFiles(unpacked, entries));
  std::ofstream(pack, std::ios::binary) << zip;
  fs::create_directory(dest);
  fs::permissions(dest, fs::perms::owner_all, fs::perm_options::replace);
  const int destFd = open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (destFd < 0) return false;
  std::vector<double> library, program;
  for (int i = 0; i < libraryRuns + warmUps; ++i) {
    const double start = NowMs();
    const qx::unpack::Result r = qx::unpack::Unpack(pack.string(), destFd);
    const double took = NowMs() - start;
    if (r.St != qx::unpack::Status::Unpacked || r.Bytes != unpacked) {
      std::fprintf(stderr, "unpack failed: %s\n", r.Message.c_str());
      close(destFd);
      return false;
    }
    qx::unpack::RemoveContents(destFd);
    if (i >= warmUps) library.push_back(took);
  }
  for (int i = 0; i < programRuns + warmUps; ++i) {
    const double took = qx::bench::UnpackMs(QX_UNPACK_BINARY, pack, dest);
    if (took < 0) {
      std::fprintf(stderr, "qx-unpack failed on %s\n", pack.c_str());
      close(destFd);
      return false;
    }
    qx::unpack::RemoveContents(destFd);
    if (i >= warmUps) program.push_back(took);
  }
  close(destFd);
  std::printf("ZIP of %d entries, %zu bytes unpacked, %zu bytes packed (deflate).\n\n", entries, unpacked, zip.size());
  std::printf("| what | median | fastest | 90th percentile | slowest |\n|---|---|---|---|---|\n");
  Print("the library's unpack", libraryRuns, Summarise(library));
  Print("qx-unpack, spawn to exit", programRuns, Summarise(program));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--short") != 0) {
      std::fprintf(stderr, "usage: unpack_bench [--short]\n");
      return 2;
    }
    quick = true;
  }
  std::string pattern = (fs::temp_directory_path() / "qx-unpack-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path scratch = pattern;
  fs::create_directories(scratch / "decoders");
  fs::create_directories(scratch / "formats");

  constexpr int Entries = 20;
  constexpr size_t Unpacked = 1 << 20;
  bool ok = MeasureDeflatedZip(Unpacked, Entries, quick ? 1 : 200, quick ? 1 : 100, quick ? 0 : 5, scratch);

  std::vector<std::string> missed;
  qx::bench::DecoderRun decoders;
  qx::bench::IssueRun issues;
  if (quick) {
    decoders = {128 * 1024, 1, false};
    issues = {128 * 1024, Entries, 1, false};
  }
  std::printf("\n### Each decoder against zlib's inflate\n\n");
  ok &= qx::bench::MeasureDecoders(decoders, scratch / "decoders", &missed);
  std::printf("\n### qx-unpack on each format, against the deflated ZIP\n\n");
  ok &= qx::bench::MeasureIssuePacks(issues, QX_UNPACK_BINARY, scratch / "formats", &missed);
  fs::remove_all(scratch);
  for (const std::string& m : missed) std::printf("MISSED: unpack: %s\n", m.c_str());
  return ok && missed.empty() ? 0 : 1;
}
