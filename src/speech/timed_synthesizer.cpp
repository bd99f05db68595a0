// Time limits on speech synthesis.
#include "speech/timed_synthesizer.h"

#include <glib.h>

namespace ardeno::speech {

// Shared by the timer and the inner callback, so whichever fires first settles it.
struct TimedSynthesizer::Pending {
  Done done;
  guint timer = 0;
  std::shared_ptr<bool> hung;

  // The first of the answer and the time-out wins.
  void settle(Result<std::vector<float>> result) {
    if (!done) return;
    // An answer that arrives first removes the timer so it cannot fire later.
    if (timer) g_source_remove(std::exchange(timer, 0));
    std::exchange(done, nullptr)(std::move(result));
  }
};

TimedSynthesizer::TimedSynthesizer(Synthesizer& inner, std::chrono::milliseconds limit)
    : inner_(inner), limit_(limit) {}

void TimedSynthesizer::synthesize(SynthesisRequest request, Done done) {
  // While the synthesizer is hung, each request fails at once.
  if (*hung_) return done(make_error("speech synthesis stopped answering"));
  auto pending = std::make_shared<Pending>(Pending{std::move(done), 0, hung_});
  // This heap-held pointer keeps Pending alive for the GLib source; the destroy notify deletes it
  // when the source is removed.
  auto* timer_data = new std::shared_ptr<Pending>(pending);
  pending->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(limit_.count()),
      [](gpointer data) -> gboolean {
        auto& self = *static_cast<std::shared_ptr<Pending>*>(data);
        // Zeroed before settle() so the source that is dispatching is not removed from within
        // itself.
        self->timer = 0;
        *self->hung = true;
        self->settle(make_error("speech synthesis did not finish in time"));
        return G_SOURCE_REMOVE;
      },
      timer_data, [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
  inner_.synthesize(std::move(request), [pending](Result<std::vector<float>> samples) {
    // However late, it answers again.
    *pending->hung = false;
    pending->settle(std::move(samples));
  });
}

}  // namespace ardeno::speech
