// Page scope: the ended flag and the hooks run once when a page goes away.
#include "app/page_scope.h"

#include <utility>

namespace ardeno {

void PageScope::on_end(std::function<void()> hook) {
  {
    std::lock_guard lock(mutex_);
    if (!ended_.load()) {
      hooks_.push_back(std::move(hook));
      return;
    }
  }
  hook();
}

std::vector<std::function<void()>> PageScope::end() {
  std::lock_guard lock(mutex_);
  ended_.store(true);
  return std::exchange(hooks_, {});
}

}  // namespace ardeno
