// Unpacking an issue's ZIP: 20 entries, 1 MiB unpacked, deflated. Measures
// the library's unpack alone and the whole qx-unpack run as qx starts it
// (spawn, unpack, exit), each many times; prints Markdown.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "unpack/output_tree.h"
#include "unpack/unpacker.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 20;
constexpr size_t kUnpacked = 1 << 20;

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// Newsletter-like text: lines of words, CR LF, some box drawing.
std::string Article(size_t size, unsigned seed) {
  static const char* const kWords[] = {"modem", "board",        "sysop",   "baud",  "upload", "the",     "and",
                                       "of",    "\xcd\xcd\xcd", "FidoNet", "issue", "reader", "callers", "night"};
  std::string text;
  unsigned x = seed * 2654435761u + 1;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += kWords[(x >> 16) % std::size(kWords)];
    text += (x >> 8) % 11 == 0 ? "\r\n" : " ";
  }
  text.resize(size);
  return text;
}

std::string IssueZip() {
  std::string zip;
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(
      a, &zip, nullptr,
      [](struct archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = i == 0 ? "MAIN.KVR" : i == 1 ? "CONTROL.KVR" : "NEWS\\ART" + std::to_string(i) + ".KVR";
    const std::string data = Article(kUnpacked / kEntries + (i == 0 ? kUnpacked % kEntries : 0), i);
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return zip;
}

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

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "qx-unpack-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path scratch = pattern;
  const fs::path pack = scratch / "ISSUE7.ZIP", dest = scratch / "dest";
  const std::string zip = IssueZip();
  std::ofstream(pack, std::ios::binary) << zip;
  fs::create_directory(dest);
  fs::permissions(dest, fs::perms::owner_all, fs::perm_options::replace);
  const int destFd = open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

  constexpr int kLibraryRuns = 200, kProgramRuns = 100;
  std::vector<double> library, program;
  for (int i = 0; i < kLibraryRuns + 5; ++i) {  // the first few warm the caches
    const double start = NowMs();
    const qx::unpack::Result r = qx::unpack::Unpack(pack.string(), destFd);
    const double took = NowMs() - start;
    if (r.St != qx::unpack::Status::Unpacked || r.Bytes != kUnpacked) {
      std::fprintf(stderr, "unpack failed: %s\n", r.Message.c_str());
      return 1;
    }
    qx::unpack::RemoveContents(destFd);
    if (i >= 5) library.push_back(took);
  }
  for (int i = 0; i < kProgramRuns + 5; ++i) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string packArg = pack.string(), destArg = dest.string();
    char* argv[] = {const_cast<char*>(QX_UNPACK_BINARY), const_cast<char*>("--"), const_cast<char*>(packArg.c_str()),
                    const_cast<char*>(destArg.c_str()), nullptr};
    const double start = NowMs();
    pid_t pid;
    if (posix_spawn(&pid, QX_UNPACK_BINARY, &actions, nullptr, argv, environ) != 0) return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double took = NowMs() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "qx-unpack failed: %d\n", status);
      return 1;
    }
    qx::unpack::RemoveContents(destFd);
    if (i >= 5) program.push_back(took);
  }
  std::printf("ZIP of %d entries, %zu bytes unpacked, %zu bytes packed (deflate).\n\n", kEntries, kUnpacked,
              zip.size());
  std::printf("| what | median | fastest | 90th percentile | slowest |\n|---|---|---|---|---|\n");
  Print("the library's unpack", kLibraryRuns, Summarise(library));
  Print("qx-unpack, spawn to exit", kProgramRuns, Summarise(program));
  close(destFd);
  fs::remove_all(scratch);
  return 0;
}
