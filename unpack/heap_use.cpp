#include "unpack/heap_use.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QX_ASAN 1
#endif

#ifdef QX_ASAN
// The sanitizer's runtime has it; GCC's headers do not declare it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace qx::unpack {

size_t HeapInUse() {
#ifdef QX_ASAN
  // The sanitizer's allocator takes every malloc; the C library's counts see none of them.
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

}  // namespace qx::unpack
