#include "issue_packs.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "encoders/lzh_encoders.h"
#include "encoders/zip_encoders.h"
#include "encoders/zoo_encoders.h"
#include "figures.h"
#include "run_program.h"
#include "thousands.h"
#include "unpack/output_tree.h"

extern char** environ;

namespace qx::bench {
namespace {

namespace fs = std::filesystem;

constexpr double Target = 2.0;

std::string DosName(const IssueFile& f) { return f.Folder.empty() ? f.Name : f.Folder + "\\" + f.Name; }

struct Pack {
  std::string Format;
  std::string PackedBy;
  fs::path Path;
  uint64_t Size = 0;
  std::vector<double> Ms, ZipMs;  // its runs, and the deflated ZIP's paired with them
};

bool Spill(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out.flush());
}

bool MakePacks(const IssueRun& run, const fs::path& scratch, std::vector<Pack>& packs, std::string* problem) {
  const std::vector<IssueFile> files = IssueFiles(run.Unpacked, run.Entries);
  const std::string packer = "the tests' packer";
  bool written = true, ran = true;
  const auto add = [&](std::string format, std::string by, const std::string& name, const std::string& bytes) {
    written &= Spill(scratch / name, bytes);
    packs.push_back({std::move(format), std::move(by), scratch / name, bytes.size(), {}, {}});
  };
  add("ZIP deflated", "libarchive's writer", "DEFLATED.ZIP", DeflatedZip(files));
  const std::pair<const char*, uint16_t> zipMethods[] = {
      {"ZIP imploded (8K window, 3 trees)", 6}, {"ZIP shrunk", 1}, {"ZIP reduced (factor 4)", 5}};
  for (const auto& [format, method] : zipMethods) {
    std::vector<test::ZipEntry> entries;
    for (const IssueFile& f : files)
      entries.push_back(test::PackEntry(DosName(f), f.Data, method,
                                        method == 6 ? test::ImplodeBigWindow | test::ImplodeLiteralTree : 0));
    add(format, packer, std::string("M") + std::to_string(method) + ".ZIP", test::ZipArchive(entries));
  }

  // The archivers pack the files from folders: ARC's flat (it keeps no
  // folders), the others' with NEWS below.
  const fs::path flat = scratch / "arc-files", tree = scratch / "tree-files", log = scratch / "tool.log";
  std::vector<std::string> arc = {"arc", "a", (scratch / "ISSUE.ARC").string()};
  for (const IssueFile& f : files) {
    written &= Spill(flat / f.Name, f.Data) && Spill(tree / f.Folder / f.Name, f.Data);
    arc.push_back(f.Name);
  }
  if (!written) {
    *problem += "cannot write the issue's files into " + scratch.string() + "\n";
    return false;
  }
  const auto tool = [&](std::string format, std::string by, const std::vector<std::string>& argv, const fs::path& dir,
                        const std::string& name) {
    if (!RunOrSay(argv, dir, log, problem)) {
      ran = false;
      return;
    }
    packs.push_back({std::move(format), std::move(by), scratch / name, fs::file_size(scratch / name), {}, {}});
  };
  tool("ARC", "`arc a`", arc, flat, "ISSUE.ARC");
  tool("LZH -lh5-", "`jlha -a2o5`",
       {"jlha", "-a2o5", (scratch / "LH5.LZH").string(), "MAIN.KVR", "CONTROL.KVR", "NEWS"}, tree, "LH5.LZH");
  std::string lzh;
  for (const IssueFile& f : files) lzh += test::LzhMemberBytes(test::MakeLzhMember("-lh1-", 0, DosName(f), f.Data));
  add("LZH -lh1-, level 0 headers", packer, "LH1.LZH", lzh + '\0');
  tool("ARJ method 1", "`arj a -m1`", {"arj", "a", "-m1", "-r", "-y", (scratch / "M1.ARJ").string(), "*"}, tree,
       "M1.ARJ");
  std::vector<test::ZooMember> members;
  for (const IssueFile& f : files) {
    members.emplace_back(f.Name, f.Data);
    members.back().Extended = !f.Folder.empty();
    members.back().Folder = f.Folder;
  }
  add("ZOO LZW", packer, "LZW.ZOO", test::ZooArchive(members));
  if (!written) *problem += "cannot write the packs into " + scratch.string() + "\n";
  return written && ran;
}

// What qx-unpack left in dest: the issue's files, all their bytes.
bool Unpacked(const fs::path& dest, const IssueRun& run) {
  uint64_t files = 0, bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(dest))
    if (e.is_regular_file()) {
      ++files;
      bytes += e.file_size();
    }
  return files == static_cast<uint64_t>(run.Entries) && bytes == run.Unpacked;
}

std::string Ms(const Spread& s) {
  char line[96];
  std::snprintf(line, sizeof line, "%.2f ms (%.2f-%.2f)", s.Median, s.Least, s.Most);
  return line;
}

std::string Times(double ratio) {
  char line[32];
  std::snprintf(line, sizeof line, "**%.2f ×**", ratio);
  return line;
}

}  // namespace

std::string DeflatedZip(const std::vector<IssueFile>& files) {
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
  for (const IssueFile& f : files) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, DosName(f).c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(f.Data.size()));
    archive_write_header(a, e);
    archive_write_data(a, f.Data.data(), f.Data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return zip;
}

double UnpackMs(const std::string& unpacker, const fs::path& pack, const fs::path& dest) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string packArg = pack.string(), destArg = dest.string();
  char* argv[] = {const_cast<char*>(unpacker.c_str()), const_cast<char*>("--"), const_cast<char*>(packArg.c_str()),
                  const_cast<char*>(destArg.c_str()), nullptr};
  const double start = NowMs();
  pid_t pid;
  const int spawned = posix_spawn(&pid, unpacker.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = NowMs() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

bool MeasureIssuePacks(const IssueRun& run, const std::string& unpacker, const fs::path& scratch,
                       std::vector<std::string>* missed) {
  std::vector<Pack> packs;
  std::string problem;
  if (!MakePacks(run, scratch, packs, &problem)) {
    std::fprintf(stderr, "%s", problem.c_str());
    return false;
  }
  const fs::path dest = scratch / "dest";
  fs::create_directory(dest);
  fs::permissions(dest, fs::perms::owner_all, fs::perm_options::replace);
  const int destFd = open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (destFd < 0) return false;
  // One run each that must unpack the whole issue, which warms the caches too.
  const auto timed = [&](const Pack& p) {
    const double ms = UnpackMs(unpacker, p.Path, dest);
    if (!unpack::RemoveContents(destFd)) return -1.0;
    return ms;
  };
  bool ok = true;
  for (const Pack& p : packs) {
    const double ms = UnpackMs(unpacker, p.Path, dest);
    if (ms < 0 || !Unpacked(dest, run)) {
      std::fprintf(stderr, "qx-unpack does not unpack the issue's %s (%s)\n", p.Format.c_str(), p.Path.c_str());
      ok = false;
    }
    unpack::RemoveContents(destFd);
  }
  Pack& zip = packs.front();
  for (int pair = 0; ok && pair < run.Pairs; ++pair)
    for (size_t i = 1; i < packs.size() && ok; ++i) {
      const double zipMs = timed(zip), ms = timed(packs[i]);
      ok = zipMs > 0 && ms > 0;
      zip.Ms.push_back(zipMs);
      packs[i].ZipMs.push_back(zipMs);
      packs[i].Ms.push_back(ms);
    }
  close(destFd);
  if (!ok) {
    std::fprintf(stderr, "a timed run of qx-unpack failed\n");
    return false;
  }

  std::printf(
      "An issue of %d entries, %s bytes unpacked (`MAIN.KVR`, `CONTROL.KVR`, articles under `NEWS`; ARC's "
      "flat), in each format, unpacked by `qx-unpack` spawned as qx spawns it (`posix_spawn` to `waitpid`, "
      "the destination emptied between runs outside the time). %d pair%s for each format: a run of the "
      "deflated ZIP, then one of the format; the ratio of the format's median to the median of the ZIP's "
      "runs paired with it.\n\n",
      run.Entries, Thousands(run.Unpacked).c_str(), run.Pairs, run.Pairs == 1 ? "" : "s");
  std::printf(
      "| format | packed by | packed bytes | qx-unpack, median (least-most) | the deflated ZIP, paired | × the "
      "deflated ZIP | target ≤ %g × |\n",
      Target);
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const Pack& p : packs) {
    const bool baseline = &p == &zip;
    const double ratio = baseline ? 1.0 : SpreadOf(p.Ms).Median / SpreadOf(p.ZipMs).Median;
    const bool met = ratio <= Target;
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", p.Format.c_str(), p.PackedBy.c_str(),
                Thousands(p.Size).c_str(), Ms(SpreadOf(p.Ms)).c_str(), baseline ? "" : Ms(SpreadOf(p.ZipMs)).c_str(),
                baseline ? "1 (the baseline)" : Times(ratio).c_str(),
                baseline || !run.Judge ? (baseline ? "" : "not judged")
                : met                  ? "met"
                                       : "**not met**");
    if (run.Judge && !baseline && !met) {
      char line[200];
      std::snprintf(line, sizeof line, "qx-unpack takes %.2f × the deflated ZIP's time on the %s (target %g ×)", ratio,
                    p.Format.c_str(), Target);
      missed->push_back(line);
    }
  }
  return true;
}

}  // namespace qx::bench
