// The desktop portal's GlobalShortcuts interface over GIO's D-Bus.
#include "shell/gtk/portal_shortcuts.h"

#include <algorithm>

namespace ardeno::gtk {

namespace {

// The portal's bus name, object path and the interface that every shortcut call and signal below
// goes through.
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

// Where the portal will put the Request object for `token`: its path is known before the call, so
// the answer cannot arrive before anyone listens.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  // A unique name such as ":1.42" becomes "1_42", so token ardeno3 gives
  // /org/freedesktop/portal/desktop/request/1_42/ardeno3.
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the leading ':'
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Lives from request until its Response subscription is dropped; the subscription's destroy notify
// deletes it.
struct PendingRequest {
  GDBusConnection* bus;
  guint subscription = 0;
  std::function<void(guint32, GVariant*)> done;
};

}  // namespace

// Returns null when there is no session bus or the portal does not answer the version property
// within timeout_ms; the value itself is thrown away, since only the answer matters.
std::unique_ptr<PortalShortcuts> PortalShortcuts::connect(ShortcutEvents events, int timeout_ms) {
  glib::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return nullptr;
  GVariant* version =
      g_dbus_connection_call_sync(bus.get(), kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"),
                                  G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, nullptr);
  if (!version) return nullptr;
  g_variant_unref(version);
  return std::unique_ptr<PortalShortcuts>(new PortalShortcuts(std::move(bus), std::move(events)));
}

PortalShortcuts::PortalShortcuts(glib::GObjectPtr<GDBusConnection> bus, ShortcutEvents events)
    : bus_(std::move(bus)), cancellable_(g_cancellable_new()), events_(std::move(events)) {
  // Both signals are filtered only by sender, interface and path; the handlers compare the session
  // themselves, because these subscriptions outlive any one session.
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(bus_.get(), kPortal, kInterface, "Activated", kPortalPath,
                                                              nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_activated, this,
                                                              nullptr));
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(bus_.get(), kPortal, kInterface, "ShortcutsChanged",
                                                              kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                              on_shortcuts_changed, this, nullptr));
}

// Close is sent without the cancellable, so cancelling afterwards does not cut it off.
PortalShortcuts::~PortalShortcuts() {
  release();
  // Calls still under way answer with "cancelled" and touch nothing of this object.
  g_cancellable_cancel(cancellable_.get());
  for (const guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
}

// While a session exists or is still opening, the call changes nothing and returns the current
// outcomes. Otherwise each request that precheck settles keeps that outcome, the rest start
// pending, and the session opens. E.g. three requests with only the second settled by precheck
// give pending, its outcome, pending until the portal answers.
std::vector<ShortcutOutcome> PortalShortcuts::bind(const std::vector<ShortcutRequest>& requests) {
  if (!session_.empty() || opening_) return outcomes_;
  requests_ = requests;
  outcomes_.clear();
  const auto checked = precheck(requests);
  for (std::size_t i = 0; i < requests.size(); ++i)
    outcomes_.push_back(checked[i] ? *checked[i] : ShortcutOutcome{requests[i].id, ShortcutState::pending, {}});
  open_session();
  return outcomes_;
}

// Close is sent without waiting for an answer; the state is reset whether or not a session was
// open.
void PortalShortcuts::release() {
  if (!session_.empty()) {
    g_dbus_connection_call(bus_.get(), kPortal, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
  session_.clear();
  opening_ = false;
  outcomes_.clear();
}

void PortalShortcuts::request(const char* method, GVariant* parameters, GVariantBuilder* options, Response done) {
  // Each request gets a fresh token, e.g. the third call uses ardeno3, so its Request path is
  // unique on this connection.
  const std::string token = "ardeno" + std::to_string(++next_token_);
  g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  auto* pending = new PendingRequest{bus_.get(), 0, std::move(done)};
  // The Response subscription exists before the method call goes out, on the path computed from
  // the same token.
  pending->subscription = g_dbus_connection_signal_subscribe(
      bus_.get(), kPortal, "org.freedesktop.portal.Request", "Response", request_path(bus_.get(), token).c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
         gpointer data) {
        auto* request = static_cast<PendingRequest*>(data);
        guint32 code = 2;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &code, &results);
        // Unsubscribing frees `request` (below), so the answer is taken out first.
        auto done = std::move(request->done);
        g_dbus_connection_signal_unsubscribe(request->bus, request->subscription);
        if (done) done(code, results);
        g_variant_unref(results);
      },
      pending, [](gpointer data) { delete static_cast<PendingRequest*>(data); });

  // The method's own parameters with the options record appended.
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE_TUPLE);
  // The method's tuple is flattened and the options are appended, so BindShortcuts' (session,
  // shortcuts, parent window) goes out as (session, shortcuts, parent window, options).
  if (parameters) {
    GVariantIter iter;
    g_variant_iter_init(&iter, parameters);
    while (GVariant* child = g_variant_iter_next_value(&iter)) {
      g_variant_builder_add_value(&all, child);
      g_variant_unref(child);
    }
    // ref_sink followed by unref takes over a floating parameters value and then releases it, so
    // the caller hands it over without keeping a reference.
    g_variant_unref(g_variant_ref_sink(parameters));
  }
  g_variant_builder_add_value(&all, g_variant_builder_end(options));
  // The call's callback gets its own copies of the bus and the subscription, because the pending
  // record belongs to the subscription.
  const guint subscription = pending->subscription;
  GDBusConnection* bus = bus_.get();
  struct CallFailed {
    GDBusConnection* bus;
    guint subscription;
    PortalShortcuts* self;
  };
  g_dbus_connection_call(
      bus_.get(), kPortal, kPortalPath, kInterface, method, g_variant_builder_end(&all), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Owns the CallFailed record whatever the outcome, success included.
        std::unique_ptr<CallFailed> call(static_cast<CallFailed*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // On success the answer arrives later through the Response signal, so the returned request
        // path is not needed.
        if (reply) {
          g_variant_unref(reply);
          return;
        }
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&error);
        // No Response will come for a call the portal refused.
        g_dbus_connection_signal_unsubscribe(call->bus, call->subscription);
        // Only the destructor cancels, so a cancelled call leaves self alone; any other error
        // settles every pending outcome as off.
        if (!cancelled) {
          call->self->opening_ = false;
          call->self->settle_all(ShortcutState::off);
        }
      },
      new CallFailed{bus, subscription, this});
}

void PortalShortcuts::open_session() {
  opening_ = true;
  // The session token reuses the number the next request will take, e.g. ardeno_session4 goes with
  // request token ardeno4.
  const std::string session_token = "ardeno_session" + std::to_string(next_token_ + 1);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
  // A failure code or a reply without session_handle turns every pending outcome off; otherwise
  // the handle is stored before binding, so Activated signals for it are accepted from then on.
  request("CreateSession", nullptr, &options, [this](guint32 code, GVariant* results) {
    opening_ = false;
    const char* handle = nullptr;
    if (code != 0 || !g_variant_lookup(results, "session_handle", "&s", &handle)) {
      settle_all(ShortcutState::off);
      return;
    }
    session_ = handle;
    bind_shortcuts();
  });
}

// Only requests still pending are offered to the portal, each with its description and, when the
// accelerator parses, a preferred trigger in the portal's notation.
void PortalShortcuts::bind_shortcuts() {
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  // requests_ and outcomes_ are set together in bind, so index i names the same shortcut in both.
  for (std::size_t i = 0; i < requests_.size(); ++i) {
    if (outcomes_[i].state != ShortcutState::pending) continue;
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&details, "{sv}", "description", g_variant_new_string(requests_[i].description.c_str()));
    if (const auto combo = parse_key_combo(requests_[i].accelerator))
      g_variant_builder_add(&details, "{sv}", "preferred_trigger",
                            g_variant_new_string(portal_trigger(*combo).c_str()));
    g_variant_builder_add(&shortcuts, "(s@a{sv})", requests_[i].id.c_str(), g_variant_builder_end(&details));
  }
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // Session handle, shortcut list and an empty parent-window string; request appends the options.
  GVariant* parameters = g_variant_new("(o@a(sa{sv})s)", session_.c_str(), g_variant_builder_end(&shortcuts), "");
  request("BindShortcuts", parameters, &options, [this](guint32 code, GVariant* results) {
    // A refusal, or an answer without a shortcuts list, settles the pending outcomes as off.
    GVariant* bound = code == 0 ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")) : nullptr;
    if (!bound) {
      settle_all(ShortcutState::off);
      return;
    }
    take_shortcuts(bound);
    g_variant_unref(bound);
  });
}

// Applies the desktop's current list: every outcome that is not invalid or taken is first reset to
// off, then each id the list names becomes active, with its trigger description if one is given.
// E.g. a and b pending, c invalid, and a list naming only a give a active, b off, c invalid.
void PortalShortcuts::take_shortcuts(GVariant* shortcuts) {
  for (auto& outcome : outcomes_) {
    if (outcome.state == ShortcutState::invalid || outcome.state == ShortcutState::taken) continue;
    outcome.state = ShortcutState::off;  // left out by the desktop: not assigned
    outcome.trigger.clear();
  }
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const char* id = nullptr;
  GVariant* details = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &details)) {
    for (auto& outcome : outcomes_) {
      if (outcome.id != id) continue;
      outcome.state = ShortcutState::active;
      const char* trigger = nullptr;
      if (g_variant_lookup(details, "trigger_description", "&s", &trigger)) outcome.trigger = trigger;
    }
    g_variant_unref(details);
  }
  // changed fires after every list, even when no outcome differs.
  if (events_.changed) events_.changed(outcomes_);
}

// Only pending outcomes move; those in any other state keep it, and changed fires either way.
void PortalShortcuts::settle_all(ShortcutState state) {
  for (auto& outcome : outcomes_) {
    if (outcome.state == ShortcutState::pending) outcome.state = state;
  }
  if (events_.changed) events_.changed(outcomes_);
}

void PortalShortcuts::on_activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer data) {
  auto* self = static_cast<PortalShortcuts*>(data);
  const char* session = nullptr;
  const char* id = nullptr;
  g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
  // Activations for another or an older session are ignored; with no session, session_ is empty
  // and matches no object path.
  if (self->session_ == session && self->events_.activated) self->events_.activated(id);
}

void PortalShortcuts::on_shortcuts_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                           GVariant* parameters, gpointer data) {
  auto* self = static_cast<PortalShortcuts*>(data);
  const char* session = nullptr;
  GVariant* shortcuts = nullptr;
  g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
  // A change for another session is ignored; for ours, the whole list is applied again through
  // take_shortcuts.
  if (self->session_ == session) self->take_shortcuts(shortcuts);
  g_variant_unref(shortcuts);
}

}  // namespace ardeno::gtk
