// Channel messages carried to the page by evaluating one call of its receiver.
#include "shell/gtk/page_channel.h"

#include <mutex>
#include <utility>

#include "glib/glib_util.h"
#include "shell/page_script.h"

namespace ardeno::gtk {

void evaluate_in_page(const WeakView& view, const PageScope& page, const std::string& script) {
  if (!page.alive()) return;
  if (auto live = view.get())
    webkit_web_view_evaluate_javascript(live.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

PageChannel::PageChannel(std::shared_ptr<const WeakView> view, PageScopePtr page, std::uint32_t id)
    : view_(std::move(view)), page_(std::move(page)), id_(id) {}

bool PageChannel::deliver(const char* shape, const std::string& payload_js) {
  if (!page_->alive()) return false;
  // One lock keeps numbering and queueing in the same order when several threads send.
  static std::mutex order;
  std::lock_guard lock(order);
  std::string script = channel_script(id_, next_seq_++, shape, payload_js);
  glib::post_to_main(
      [view = view_, page = page_, script = std::move(script)] { evaluate_in_page(*view, *page, script); });
  return true;
}

bool PageChannel::send_json(const nlohmann::ordered_json& message) { return deliver("json", js_value(message)); }

bool PageChannel::send_bytes(std::span<const std::uint8_t> bytes) {
  glib::GCharPtr encoded(g_base64_encode(bytes.data(), bytes.size()));
  return deliver("bytes", "\"" + std::string(encoded.get()) + "\"");
}

}  // namespace ardeno::gtk
