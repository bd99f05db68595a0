#pragma once
// The life of one page load. Channels and work a page starts are bound to its scope: once the
// page navigates away or its window goes, sends to it are dropped and its work is ended, so
// nothing of an old page reaches (or keeps running for) the page loaded after it.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ardeno {

class PageScope {
 public:
  PageScope() = default;
  PageScope(const PageScope&) = delete;
  PageScope& operator=(const PageScope&) = delete;

  // Any thread.
  bool alive() const { return !ended_.load(); }
  // Set once the page is gone; long-running work (HTTP transfers) polls it to give up early.
  const std::atomic<bool>& ended_flag() const { return ended_; }

  // Registers `hook` to run when the page ends; runs it on the calling thread at once when the
  // page has already ended. Any thread; call without locks held.
  void on_end(std::function<void()> hook);

  // Marks the page gone and hands back the hooks for the caller to run where it suits (the
  // shell runs them off the main thread, since they may join workers). Later calls return none.
  std::vector<std::function<void()>> end();

 private:
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::vector<std::function<void()>> hooks_;
};

using PageScopePtr = std::shared_ptr<PageScope>;

}  // namespace ardeno
