// The desktop portal's global shortcuts against a stand-in portal on a private session bus: the
// session and the binding with their Response signals, the desktop's words for the keys, presses
// of our session only, and a later change by the user.
#include "shell/gtk/portal_shortcuts.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace ardeno::gtk {
namespace {

// Only the two methods and the property the code under test uses, with their signatures; nothing
// else is registered on the object.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

constexpr const char* kPath = "/org/freedesktop/portal/desktop";

// The portal: answers each request through a Response signal on the request's path, as the real
// one does, and binds every shortcut but "lock", with its own words for the keys. Runs on a thread
// of its own, as a separate process would.
class StandInPortal {
 public:
  // Waits until the thread has joined the bus, registered the object and asked for the portal's
  // name, so a connect right after construction finds the portal.
  explicit StandInPortal(const std::string& address) {
    thread_ = std::thread([this, address] { run(address); });
    while (!ready_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Quitting from this thread only tells the portal thread's loop to stop; run then tears down the
  // bus connection before join returns.
  ~StandInPortal() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  // Sent with no destination and a timestamp of 0. The session path is the sender's choice, so
  // presses for a session other than the client's reach it too.
  void activate(const std::string& session, const char* id) {
    g_dbus_connection_emit_signal(bus_, nullptr, kPath, "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                  g_variant_new("(ost@a{sv})", session.c_str(), id, guint64{0},
                                                g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                  nullptr);
  }
  void change(const std::string& session, const char* id, const char* trigger) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    add_shortcut(&list, id, trigger);
    g_dbus_connection_emit_signal(bus_, nullptr, kPath, "org.freedesktop.portal.GlobalShortcuts", "ShortcutsChanged",
                                  g_variant_new("(o@a(sa{sv}))", session.c_str(), g_variant_builder_end(&list)),
                                  nullptr);
  }

  // Guards `session` and `preferred`, which the portal thread writes inside its call handler while
  // the test thread reads them.
  std::mutex mutex;
  std::string session;                 // the session it opened
  std::vector<std::string> preferred;  // "id=trigger" of each shortcut asked for

 private:
  static void add_shortcut(GVariantBuilder* list, const char* id, const char* trigger) {
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&details, "{sv}", "trigger_description", g_variant_new_string(trigger));
    g_variant_builder_add(list, "(s@a{sv})", id, g_variant_builder_end(&details));
  }

  // Builds the path the portal spec gives a request: the caller's unique name without its leading
  // ':' and with '.' turned into '_'. For example ":1.42" and token "t" give ".../request/1_42/t".
  // Response code 0 with the results goes only to that caller.
  void respond(const char* sender, const char* token, GVariant* results) {
    std::string escaped = sender + 1;
    for (auto& c : escaped)
      if (c == '.') c = '_';
    const std::string path = std::string(kPath) + "/request/" + escaped + "/" + token;
    g_dbus_connection_emit_signal(bus_, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", 0u, results), nullptr);
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandInPortal*>(data);
    // Options are the last argument of both methods: the only one for CreateSession, the fourth
    // for BindShortcuts.
    GVariant* options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
    const char* token = nullptr;
    g_variant_lookup(options, "handle_token", "&s", &token);
    // Returns a fixed handle that differs from the path the Response goes out on, so the client
    // hears the answer only if it listens on the path built from its own handle_token.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/x/y"));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (std::string(method) == "CreateSession") {
      const char* session_token = nullptr;
      g_variant_lookup(options, "session_handle_token", "&s", &session_token);
      // The session path ends in the client's session_handle_token, so the test can later match
      // presses to the session the client opened.
      const std::string session = std::string(kPath) + "/session/x/" + session_token;
      {
        std::lock_guard<std::mutex> lock(self->mutex);
        self->session = session;
      }
      g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
    } else {
      GVariantBuilder bound;
      g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
      // Child 1 is the shortcut list; each entry's preferred_trigger is recorded as "id=trigger",
      // empty if absent.
      GVariant* asked = g_variant_get_child_value(parameters, 1);
      GVariantIter iter;
      g_variant_iter_init(&iter, asked);
      const char* id = nullptr;
      GVariant* details = nullptr;
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &details)) {
        const char* preferred = "";
        g_variant_lookup(details, "preferred_trigger", "&s", &preferred);
        {
          std::lock_guard<std::mutex> lock(self->mutex);
          self->preferred.push_back(std::string(id) + "=" + preferred);
        }
        // "lock" is recorded as asked but left out of the reply, and every other shortcut comes
        // back described as "Press <id>".
        if (std::string(id) != "lock") add_shortcut(&bound, id, ("Press " + std::string(id)).c_str());
        g_variant_unref(details);
      }
      g_variant_unref(asked);
      g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&bound));
    }
    self->respond(sender, token, g_variant_builder_end(&results));
    g_variant_unref(options);
  }

  // Every property read gets version 1.
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                               gpointer) {
    return g_variant_new_uint32(1);
  }

  void run(const std::string& address) {
    // A fresh context pushed as this thread's default, so the connection's calls and signals are
    // handled by this thread's loop and not by the test's main context.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    bus_ = g_dbus_connection_new_for_address_sync(address.c_str(),
                                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                  nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // Static because the registration keeps a pointer to the table for as long as the object stays
    // registered.
    static const GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
    g_dbus_connection_register_object(bus_, kPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
    GVariant* owned =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    // Set only after the name request returns, so no client can look for the portal before the
    // name is owned.
    ready_.store(true);
    // Blocks until the destructor quits the loop; cleanup then runs in reverse order of setup.
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(node);
    g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  std::atomic<bool> ready_{false};
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
};

// Runs the main context until `done` holds or two seconds have passed.
template <typename F>
bool pump_until(F done) {
  // Spins on non-blocking iterations without sleeping and reports the final check, so a caller can
  // tell a timeout from success.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  return done();
}

// Returns null for an absent id; the test dereferences the result directly, so a missing shortcut
// crashes the test.
const ShortcutOutcome* find(const std::vector<ShortcutOutcome>& outcomes, const std::string& id) {
  for (const auto& outcome : outcomes)
    if (outcome.id == id) return &outcome;
  return nullptr;
}

TEST(PortalShortcuts, OpensASessionNamesTheShortcutsAndReportsPressesOfItsOwnSession) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // Starts a private bus and points the session bus address at it, so the client under test
  // connects there.
  g_test_dbus_up(bus);

  std::vector<std::string> pressed;
  std::vector<ShortcutOutcome> latest;
  ShortcutEvents events{[&](const std::string& id) { pressed.push_back(id); },
                        [&](const std::vector<ShortcutOutcome>& outcomes) { latest = outcomes; }};
  // No portal on the bus: no facility.
  EXPECT_EQ(PortalShortcuts::connect(events, 300), nullptr);

  {
    StandInPortal portal(g_test_dbus_get_bus_address(bus));
    auto shortcuts = PortalShortcuts::connect(events);
    ASSERT_NE(shortcuts, nullptr);
    const auto first = shortcuts->bind({{"listen", "Ctrl+Alt+Shift+S", "Start or stop listening"},
                                        {"lock", "Ctrl+Alt+Shift+K", "Lock"},
                                        {"overlay", "Shift+W", "Subtitle window"}});
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].state, ShortcutState::pending);
    EXPECT_EQ(first[2].state, ShortcutState::invalid);

    ASSERT_TRUE(pump_until([&] { return !latest.empty(); }));
    EXPECT_EQ(find(latest, "listen")->state, ShortcutState::active);
    EXPECT_EQ(find(latest, "listen")->trigger, "Press listen");
    EXPECT_EQ(find(latest, "lock")->state, ShortcutState::off);  // the desktop left it out
    EXPECT_EQ(find(latest, "overlay")->state, ShortcutState::invalid);
    std::string session;
    {
      std::lock_guard<std::mutex> lock(portal.mutex);
      session = portal.session;
      // Preferred triggers go out in the desktop's form: "Ctrl+Alt+Shift+S" becomes
      // "CTRL+ALT+SHIFT+s".
      EXPECT_EQ(portal.preferred, (std::vector<std::string>{"listen=CTRL+ALT+SHIFT+s", "lock=CTRL+ALT+SHIFT+k"}));
    }
    // A later bind answers what the desktop said: it assigns the keys, not the program.
    EXPECT_EQ(find(shortcuts->bind({{"listen", "Ctrl+Alt+L", ""}}), "listen")->trigger, "Press listen");

    // The press from another session goes first; if it were counted, it would arrive before the
    // client's own.
    portal.activate("/org/freedesktop/portal/desktop/session/x/someone_else", "listen");
    portal.activate(session, "listen");
    ASSERT_TRUE(pump_until([&] { return !pressed.empty(); }));
    // A full two more seconds of pumping gives any stray press time to arrive before the list is
    // checked.
    pump_until([] { return false; });
    EXPECT_EQ(pressed, std::vector<std::string>{"listen"});

    portal.change(session, "listen", "Super+L");
    ASSERT_TRUE(pump_until([&] { return find(latest, "listen")->trigger == "Super+L"; }));
    // The client goes before the portal leaves scope, so it is never left waiting on a portal that
    // has gone.
    shortcuts.reset();
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
}  // namespace ardeno::gtk
