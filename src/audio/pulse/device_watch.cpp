// Default-device and removal notices from PulseAudio, turned into flags for the read loop.
#include "audio/pulse/device_watch.h"

#include <utility>

namespace ardeno::audio::pulse {

DeviceWatch::DeviceWatch(PulseConnection& connection) : context_(connection.context()) {
  // The callback is set before subscribing, so no event of the subscription is missed.
  pa_context_set_subscribe_callback(context_, &DeviceWatch::on_event, this);
  const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
  connection.complete(pa_context_subscribe(context_, mask, nullptr, nullptr));
}

DeviceWatch::~DeviceWatch() {
  // Cancelling the outstanding query keeps on_server_info from running with this object after it
  // is gone.
  if (pending_query_) {
    pa_operation_cancel(pending_query_);
    pa_operation_unref(pending_query_);
  }
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
}

void DeviceWatch::watch_default(WatchedDefault kind, std::string current) {
  kind_ = kind;
  watched_name_ = std::move(current);
}

void DeviceWatch::on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
  auto* watch = static_cast<DeviceWatch*>(self);
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  // Only the removal of the exact index given to watch_removal counts; the default
  // PA_INVALID_INDEX never matches.
  if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_REMOVE && index != PA_INVALID_INDEX &&
      index == watch->removal_index_) {
    watch->removed_.store(true);
  }
  // The server reports "something about me changed"; the defaults must be asked for.
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER && watch->kind_ != WatchedDefault::none && !watch->pending_query_) {
    watch->pending_query_ = pa_context_get_server_info(context, &DeviceWatch::on_server_info, watch);
  }
}

void DeviceWatch::on_server_info(pa_context*, const pa_server_info* info, void* self) {
  auto* watch = static_cast<DeviceWatch*>(self);
  // The query has completed here: releasing it and clearing the pointer lets the next server event
  // ask again and keeps the destructor from cancelling it.
  if (watch->pending_query_) {
    pa_operation_unref(watch->pending_query_);
    watch->pending_query_ = nullptr;
  }
  if (!info) return;
  // Missing names become empty strings, so a default that vanished differs from a non-empty
  // watched name and counts as a change.
  watch->compare_defaults(info->default_sink_name ? info->default_sink_name : "",
                          info->default_source_name ? info->default_source_name : "");
}

void DeviceWatch::compare_defaults(const std::string& sink, const std::string& source) {
  const std::string& now = kind_ == WatchedDefault::sink ? sink : source;
  // Only the watched kind is compared: watching sink "A", a report naming sink "B" sets the flag,
  // while a new default source alone does not. The flag never goes back to false.
  if (kind_ != WatchedDefault::none && now != watched_name_) changed_.store(true);
}

}  // namespace ardeno::audio::pulse
