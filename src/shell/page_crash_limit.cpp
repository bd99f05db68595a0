// Reloads after page crashes, counted over the last minute.
#include "shell/page_crash_limit.h"

namespace ardeno {

bool PageCrashLimit::allow_reload(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= kWindow) reloads_.pop_front();
  if (reloads_.size() >= kReloads) return false;
  reloads_.push_back(now);
  return true;
}

}  // namespace ardeno
