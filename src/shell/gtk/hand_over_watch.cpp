// Hand-overs read piece by piece on the main loop.
#include "shell/gtk/hand_over_watch.h"

#include <glib-unix.h>

#include <chrono>

namespace ardeno::gtk {

namespace {

// A second copy writes its whole hand-over at once; this is generous for a loaded machine.
constexpr std::chrono::milliseconds kReadTimeout{3000};
// Connections read at the same time; more wait in the listener's backlog.
constexpr std::size_t kMaxPending = 8;

}  // namespace

struct HandOverWatch::Pending {
  HandOverWatch* owner;
  HandOverConnection connection;
  guint watch = 0;
  guint timeout = 0;
};

HandOverWatch::HandOverWatch(SingleInstance& instance, std::function<void(const HandOver&)> received)
    : instance_(instance), received_(std::move(received)) {
  listener_watch_ = g_unix_fd_add(instance_.listen_fd(), G_IO_IN, on_listener_ready, this);
}

HandOverWatch::~HandOverWatch() {
  if (listener_watch_) g_source_remove(listener_watch_);
  for (auto& pending : pending_) {
    g_source_remove(pending->watch);
    g_source_remove(pending->timeout);
  }
}

gboolean HandOverWatch::on_listener_ready(gint, GIOCondition, gpointer data) {
  auto* self = static_cast<HandOverWatch*>(data);
  if (self->pending_.size() >= kMaxPending) return G_SOURCE_CONTINUE;
  auto connection = self->instance_.accept_connection();
  if (!connection) return G_SOURCE_CONTINUE;
  auto pending = std::make_unique<Pending>(Pending{self, std::move(*connection)});
  Pending* raw = pending.get();
  raw->watch =
      g_unix_fd_add(raw->connection.fd(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_connection_ready, raw);
  raw->timeout = g_timeout_add(static_cast<guint>(kReadTimeout.count()), on_connection_late, raw);
  self->pending_.push_back(std::move(pending));
  return G_SOURCE_CONTINUE;
}

gboolean HandOverWatch::on_connection_ready(gint, GIOCondition, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  const auto progress = pending->connection.read_available();
  if (progress == HandOverConnection::Progress::waiting) return G_SOURCE_CONTINUE;
  HandOverWatch* owner = pending->owner;
  std::optional<HandOver> hand_over = pending->connection.hand_over();
  g_source_remove(pending->timeout);
  pending->watch = 0;  // removed by returning G_SOURCE_REMOVE
  owner->finish(pending);
  if (hand_over) owner->received_(*hand_over);
  return G_SOURCE_REMOVE;
}

gboolean HandOverWatch::on_connection_late(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  g_source_remove(pending->watch);
  pending->owner->finish(pending);
  return G_SOURCE_REMOVE;
}

void HandOverWatch::finish(Pending* pending) {
  // Closing the connection tells the waiting copy that it may end.
  pending_.remove_if([pending](const std::unique_ptr<Pending>& p) { return p.get() == pending; });
}

}  // namespace ardeno::gtk
