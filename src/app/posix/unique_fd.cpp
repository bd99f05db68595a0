// Closing owned descriptors.
#include "app/unique_fd.h"

#include <unistd.h>

namespace ardeno {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace ardeno
