#pragma once
// Host → page delivery: channel messages and window events, carried by evaluating one call
// of the page's receiver. Byte messages travel base64-encoded.

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "app/channel.h"

namespace ardeno::gtk {

// Queues `script` for the view on the main thread; false when the view is already gone.
bool evaluate_in_view(GWeakRef* view_ref, std::string script);

class PageChannel final : public ChannelSender {
 public:
  PageChannel(WebKitWebView* view, std::uint32_t id);
  ~PageChannel() override;
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  bool send_json(const nlohmann::ordered_json& message) override;
  bool send_bytes(std::span<const std::uint8_t> bytes) override;

 private:
  bool deliver(const char* shape, const std::string& payload_js);

  GWeakRef view_;
  std::uint32_t id_;
  std::atomic<std::uint64_t> next_seq_{0};
};

std::string event_script(const std::string& event, const nlohmann::ordered_json& payload);

}  // namespace ardeno::gtk
