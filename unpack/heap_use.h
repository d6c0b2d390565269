#pragma once
// How much memory the process has taken from its allocator: the unpack
// checks it after each step, so that a pack whose decoder asks for more
// than the bound (a 7-Zip dictionary of a gigabyte, say) is refused as soon
// as the library has asked, before the memory is filled.
#include <cstddef>

namespace qx::unpack {

// Bytes allocated and not freed, mapped blocks included.
size_t HeapInUse();

}  // namespace qx::unpack
