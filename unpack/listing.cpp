#include "unpack/listing.h"

#include <fcntl.h>
#include <unistd.h>

namespace qx::unpack {

DIR* OpenListing(int dir) {
  const int fd = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return nullptr;
  }
  // A duplicate shares its place in the directory with dir: an earlier
  // listing through either may have left it at the end.
  rewinddir(d);
  return d;
}

}  // namespace qx::unpack
