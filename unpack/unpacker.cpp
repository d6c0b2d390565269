#include "unpack/unpacker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "archives/zip_reader.h"
#include "messages/escape.h"
#include "unpack/file_bytes.h"
#include "unpack/heap_use.h"
#include "unpack/listing.h"
#include "unpack/output_tree.h"
#include "unpack/pack_reader.h"

namespace qx::unpack {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

bool IsEmptyDirectory(int dir) {
  DIR* d = OpenListing(dir);
  if (!d) return false;
  bool empty = true;
  while (const dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") empty = false;
  }
  closedir(d);
  return empty;
}

// A reader of the DOS archivers' formats over a file: a failed read of the
// file is told from damage, as the library's reader tells it.
class FileReader final : public archives::ArchiveReader {
 public:
  FileReader(std::unique_ptr<archives::ArchiveReader> inner, const FileBytes& bytes)
      : inner_(std::move(inner)), bytes_(bytes) {}
  Step Next(archives::Entry* entry) override { return inner_->Next(entry); }
  archives::Decoded Extract(archives::Sink& out) override { return inner_->Extract(out); }
  std::string Problem() const override { return bytes_.Error() ? std::strerror(bytes_.Error()) : inner_->Problem(); }
  bool Unreadable() const override { return bytes_.Error() != 0; }

 private:
  std::unique_ptr<archives::ArchiveReader> inner_;
  const FileBytes& bytes_;
};

// ZIP methods that the archive library decodes and the readers here do
// not: bzip2, LZMA, Zstandard, XZ, PPMd.
bool LibraryMethod(int method) { return method == 12 || method == 14 || method == 93 || method == 95 || method == 98; }

// Whether a ZIP is the library's to read: an entry packed by a method only
// it decodes. (Such archives came long after the methods of the DOS years,
// so the two do not meet in one.)
bool ForTheLibrary(archives::ArchiveBytes& bytes) {
  archives::ZipReader zip(bytes);
  archives::Entry entry;
  while (zip.Next(&entry) == archives::ArchiveReader::Step::Entry)
    if (LibraryMethod(zip.MethodNumber())) return true;
  return false;
}

Result Failed(Status status, std::string message) {
  Result r;
  r.St = status;
  r.Message = std::move(message);
  return r;
}

}  // namespace

Result Unpack(const std::string& path, int dest, const Limits& limits, Charset text) {
  const std::string pack = EscapeForTerminal(path, text);
  if (!IsEmptyDirectory(dest)) {
    // Nothing is removed: the directory holds what someone else put there.
    return Failed(Status::BadDestination, "qx: the directory to unpack " + pack + " into is not an empty directory");
  }
  // O_NONBLOCK: a FIFO given as the pack must not hang the open.
  Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) return Failed(Status::Unreadable, "qx: " + pack + ": " + std::strerror(errno));
  struct stat st;
  if (fstat(file.Get(), &st) != 0) return Failed(Status::Unreadable, "qx: " + pack + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Failed(Status::Unreadable, "qx: " + pack + ": " + std::strerror(EISDIR));
  const std::string notRead = "qx: " + pack + ": not a directory or an archive QX reads";
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return Failed(Status::NotAnArchive, notRead);

  archives::UnpackOptions options;
  options.Bounds = limits;
  options.Text = text;
  options.Pack = pack;
  options.HeapInUse = HeapInUse;
  OutputTree tree(dest, limits.MaxFolders);
  FileBytes bytes(file.Get(), static_cast<uint64_t>(st.st_size));
  const auto format = archives::DetectFormat(bytes);
  if (bytes.Error()) return Failed(Status::Unreadable, "qx: " + pack + ": " + std::strerror(bytes.Error()));
  if (format && (*format != archives::Format::Zip || !ForTheLibrary(bytes))) {
    FileReader reader(archives::OpenArchive(*format, bytes), bytes);
    return archives::Unpack(reader, tree, options);
  }

  PackReader reader(file.Get());
  switch (reader.Open()) {
    case PackReader::Opened::Ok: break;
    case PackReader::Opened::NotAnArchive: return Failed(Status::NotAnArchive, notRead);
    case PackReader::Opened::Damaged:
      return Failed(Status::BadEntry,
                    "qx: " + pack + ": cannot read its first entry: " + archives::ShownWords(reader.Problem(), text));
    case PackReader::Opened::ReadError: return Failed(Status::Unreadable, "qx: " + pack + ": " + reader.Problem());
  }
  return archives::Unpack(reader, tree, options);
}

Result Unpack(const std::string& pack, int dest, const Limits& limits) {
  return Unpack(pack, dest, limits, LocaleCharset());
}

int ExitCode(Status status) {
  switch (status) {
    case Status::Unpacked: return 0;
    case Status::BadDestination: return EX_USAGE;
    case Status::Unreadable:
    case Status::NotAnArchive: return EX_NOINPUT;
    case Status::TooLarge:
    case Status::TooManyEntries:
    case Status::TooManyFolders:
    case Status::TooMuchMemory:
    case Status::BadEntry:
    case Status::NoIssue: return EX_DATAERR;
    case Status::CannotWrite: return EX_CANTCREAT;
  }
  return EX_SOFTWARE;
}

}  // namespace qx::unpack
