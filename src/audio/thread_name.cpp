// Names capture threads after their source, for debuggers and profilers.
#include "audio/thread_name.h"

#include <string>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace ardeno::audio {

void set_current_thread_name(std::string_view name) {
#if defined(__linux__)
  constexpr std::size_t kLinuxNameLimit = 15;
  const std::string cut(name.substr(0, kLinuxNameLimit));
  pthread_setname_np(pthread_self(), cut.c_str());
#else
  (void)name;
#endif
}

}  // namespace ardeno::audio
