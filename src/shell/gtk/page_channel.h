#pragma once
// Host → page delivery of one page-created channel. Bound to the page load that created it:
// once that page is gone, sends fail and queued messages are dropped, so a reloaded page never
// receives the old page's messages under its own channel numbers.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/channel.h"
#include "app/page_scope.h"
#include "shell/gtk/weak_view.h"

namespace ardeno::gtk {

class PageChannel final : public ChannelSender {
 public:
  // Any thread.
  PageChannel(std::shared_ptr<const WeakView> view, PageScopePtr page, std::uint32_t id);

  // Any thread; false once the page is gone. Delivery happens on the main thread in send order.
  bool send_json(const nlohmann::ordered_json& message) override;
  bool send_bytes(std::span<const std::uint8_t> bytes) override;

 private:
  bool deliver(const char* shape, const std::string& payload_js);

  std::shared_ptr<const WeakView> view_;
  PageScopePtr page_;
  std::uint32_t id_;
  std::atomic<std::uint64_t> next_seq_{0};
};

// Main thread: evaluates `script` in the page if it is still the one `page` names.
void evaluate_in_page(const WeakView& view, const PageScope& page, const std::string& script);

}  // namespace ardeno::gtk
