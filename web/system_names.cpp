// File names in the page's in-memory file system keep their bytes. That file
// system names files with JavaScript strings, and takes the names C hands it
// as UTF-8, so a code page 437 byte above 127 would not survive the trip (nor
// come back the same from a folder's listing). Each system call that takes a
// name is wrapped at link time (-Wl,--wrap, see web/CMakeLists.txt): a byte
// b above 127 goes in as the character whose code point is b (U+0080 to
// U+00FF, two bytes of UTF-8), and a listing's names come
// back to the same bytes. The page's script names files in the same way, one
// character for each byte.
#include <dirent.h>

#include <cstdarg>
#include <string>

namespace {

std::string ToSystem(long path) {
  std::string out;
  for (const char* p = reinterpret_cast<const char*>(path); *p; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

long Name(const std::string& s) { return reinterpret_cast<long>(s.c_str()); }

// A name that came out as UTF-8 of characters up to U+00FF, back to its bytes, in place.
void FromSystem(char* name) {
  auto* in = reinterpret_cast<unsigned char*>(name);
  auto* out = in;
  while (*in) {
    if ((in[0] == 0xC2 || in[0] == 0xC3) && (in[1] & 0xC0) == 0x80) {
      *out++ = static_cast<unsigned char>(((in[0] & 0x03) << 6) | (in[1] & 0x3F));
      in += 2;
    } else {
      *out++ = *in++;
    }
  }
  *out = 0;
}

}  // namespace

extern "C" {

long __real___syscall_open(long path, long flags, ...);
long __real___syscall_openat(long dirfd, long path, long flags, ...);
long __real___syscall_stat64(long path, long buf);
long __real___syscall_lstat64(long path, long buf);
long __real___syscall_fstatat64(long dirfd, long path, long buf, long flags);
long __real___syscall_mkdir(long path, long mode);
long __real___syscall_mkdirat(long dirfd, long path, long mode);
long __real___syscall_access(long path, long amode);
long __real___syscall_faccessat(long dirfd, long path, long amode, long flags);
long __real___syscall_chdir(long path);
long __real___syscall_unlink(long path);
long __real___syscall_unlinkat(long dirfd, long path, long flags);
long __real___syscall_getdents64(long fd, long dirp, long count);

long __wrap___syscall_open(long path, long flags, ...) {
  va_list args;
  va_start(args, flags);
  const long mode = va_arg(args, long);
  va_end(args);
  return __real___syscall_open(Name(ToSystem(path)), flags, mode);
}

long __wrap___syscall_openat(long dirfd, long path, long flags, ...) {
  va_list args;
  va_start(args, flags);
  const long mode = va_arg(args, long);
  va_end(args);
  return __real___syscall_openat(dirfd, Name(ToSystem(path)), flags, mode);
}

long __wrap___syscall_stat64(long path, long buf) { return __real___syscall_stat64(Name(ToSystem(path)), buf); }
long __wrap___syscall_lstat64(long path, long buf) { return __real___syscall_lstat64(Name(ToSystem(path)), buf); }
long __wrap___syscall_fstatat64(long dirfd, long path, long buf, long flags) {
  return __real___syscall_fstatat64(dirfd, Name(ToSystem(path)), buf, flags);
}
long __wrap___syscall_mkdir(long path, long mode) { return __real___syscall_mkdir(Name(ToSystem(path)), mode); }
long __wrap___syscall_mkdirat(long dirfd, long path, long mode) {
  return __real___syscall_mkdirat(dirfd, Name(ToSystem(path)), mode);
}
long __wrap___syscall_access(long path, long amode) { return __real___syscall_access(Name(ToSystem(path)), amode); }
long __wrap___syscall_faccessat(long dirfd, long path, long amode, long flags) {
  return __real___syscall_faccessat(dirfd, Name(ToSystem(path)), amode, flags);
}
long __wrap___syscall_chdir(long path) { return __real___syscall_chdir(Name(ToSystem(path))); }
long __wrap___syscall_unlink(long path) { return __real___syscall_unlink(Name(ToSystem(path))); }
long __wrap___syscall_unlinkat(long dirfd, long path, long flags) {
  return __real___syscall_unlinkat(dirfd, Name(ToSystem(path)), flags);
}

long __wrap___syscall_getdents64(long fd, long dirp, long count) {
  const long n = __real___syscall_getdents64(fd, dirp, count);
  for (long at = 0; at < n;) {
    auto* entry = reinterpret_cast<dirent*>(dirp + at);
    FromSystem(entry->d_name);
    at += entry->d_reclen;
  }
  return n;
}

}  // extern "C"
