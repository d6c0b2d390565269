#include "platform/host.h"

#include <poll.h>

namespace qx {

void Host::WaitForReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0) {
  }
}

}  // namespace qx
