#pragma once
// Reading a directory given as a descriptor.
#include <dirent.h>

namespace qx::unpack {

// A listing of dir from its first entry, for readdir and closedir; dir
// stays open and owned by the caller. Null when it cannot be read.
DIR* OpenListing(int dir);

}  // namespace qx::unpack
