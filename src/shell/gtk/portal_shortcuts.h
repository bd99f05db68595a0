#pragma once
// Global shortcuts through the desktop portal's GlobalShortcuts interface (a Wayland desktop):
// the program asks for a session and names its shortcuts with preferred keys; the desktop asks
// the user, assigns the keys and reports each press.
//
// Threads: main thread only; D-Bus answers arrive on the main loop.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "glib/glib_util.h"
#include "shell/shortcut_keys.h"

namespace ardeno::gtk {

class PortalShortcuts final : public ShortcutBackend {
 public:
  // Null when the session bus has no portal with the interface (asked once, at most `timeout_ms`).
  static std::unique_ptr<PortalShortcuts> connect(ShortcutEvents events, int timeout_ms = 1000);
  ~PortalShortcuts() override;
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  std::string_view name() const override { return "portal"; }
  // The first bind of a session opens it and names the shortcuts; the desktop's answer follows as
  // `changed`. Later binds answer what the desktop said: the desktop assigns the keys, not we.
  std::vector<ShortcutOutcome> bind(const std::vector<ShortcutRequest>& requests) override;
  void release() override;

 private:
  using Response = std::function<void(guint32 code, GVariant* results)>;

  PortalShortcuts(glib::GObjectPtr<GDBusConnection> bus, ShortcutEvents events);
  // Calls a portal method that answers through a Request object's Response signal.
  void request(const char* method, GVariant* parameters_without_options, GVariantBuilder* options, Response done);
  void open_session();
  void bind_shortcuts();
  void take_shortcuts(GVariant* shortcuts);
  void settle_all(ShortcutState state);

  static void on_activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer self);
  static void on_shortcuts_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer self);

  glib::GObjectPtr<GDBusConnection> bus_;
  glib::GObjectPtr<GCancellable> cancellable_;
  ShortcutEvents events_;
  std::vector<guint> subscriptions_;
  std::vector<ShortcutRequest> requests_;
  std::vector<ShortcutOutcome> outcomes_;
  std::string session_;  // the session's object path once the desktop opened it
  bool opening_ = false;
  unsigned next_token_ = 0;
};

}  // namespace ardeno::gtk
