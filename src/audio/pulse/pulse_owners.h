/*
 * Deleters that let std::unique_ptr own each libpulse object the audio code creates, so an early
 * return or a reset hands the object back to the library without a manual call. Each deleter calls
 * the library's own free or unref routine; the aliases below give every owned type a ready pointer
 * name.
 */
#pragma once
// Owners for libpulse objects. Destroying a context or stream also disconnects it.

#include <memory>

#include <pulse/pulseaudio.h>

namespace ardeno::audio::pulse {

struct MainloopFree {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextRelease {
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};
struct StreamRelease {
  // The stream is disconnected before its reference is dropped, so the server stops playing it
  // even if another reference keeps the object alive.
  void operator()(pa_stream* stream) const {
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
};
struct ProplistFree {
  void operator()(pa_proplist* list) const { pa_proplist_free(list); }
};
struct OperationRelease {
  // Dropping the reference does not cancel the operation; the server still carries it out.
  void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

using MainloopPtr = std::unique_ptr<pa_mainloop, MainloopFree>;
using ContextPtr = std::unique_ptr<pa_context, ContextRelease>;
using StreamPtr = std::unique_ptr<pa_stream, StreamRelease>;
using ProplistPtr = std::unique_ptr<pa_proplist, ProplistFree>;
using OperationPtr = std::unique_ptr<pa_operation, OperationRelease>;

}  // namespace ardeno::audio::pulse
