// Ardeno's entry: single instance first, then the settings, the command table and the shell.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/atomic_file.h"
#include "app/builtin_commands.h"
#include "app/deep_links.h"
#include "app/install_kind.h"
#include "app/install_layout.h"
#include "app/kept_screen.h"
#include "app/os_facts.h"
#include "app/preferred_languages.h"
#include "app/settings_panels.h"
#include "app/single_instance.h"
#include "app/start_trace.h"
#include "audio/audio_commands.h"
#include "audio/pulse/pulse_backend.h"
#include "audio/pulse/pulse_voice.h"
#include "audio/voice_commands.h"
#include "engine_host/engine_process.h"
#include "glib/glib_util.h"
#include "shell/gtk/app_icon.h"
#include "shell/gtk/drawing_path.h"
#include "shell/gtk/fullscreen_watch.h"
#include "shell/gtk/global_shortcuts.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/installed_faces.h"
#include "shell/gtk/sound_app_icons.h"
#include "shell/gtk/web_view_factory.h"
#include "speech/engine_link.h"
#include "update/posix/self_update.h"
#include "update/posix/successor.h"
#include "update/update_commands.h"

namespace {

int fatal(const std::string& text) {
  std::cerr << "error while running Ardeno: " << text << std::endl;
  return 1;
}

std::optional<std::string> env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ardeno;
  start_trace_mark("host start");
  // First: it sets a variable, and the font lookup below starts a thread.
  gtk::prefer_shared_memory_drawing();
  auto installed_faces = gtk::look_up_installed_faces(gtk::preferred_faces());
  std::vector<std::string> args(argv, argv + argc);
  // A self-update starts the new version with exactly the arguments this copy was given.
  const std::vector<std::string> restart_args(args.begin() + 1, args.end());
  // Test-only: lets WebKitWebDriver drive the program; a release build ignores it. Never a deep
  // link, so removed first.
  const auto automation_flag = std::find(args.begin(), args.end(), "--automation");
  const bool automation = automation_flag != args.end() && !kReleaseBuild;
  if (automation_flag != args.end()) args.erase(automation_flag);

  // A self-update's new version: the old copy handed down its socket and waits to hear from us.
  auto handed_down = update::take_handed_down();
  std::error_code cwd_error;
  const HandOver hand_over{args, std::filesystem::current_path(cwd_error).string()};
  auto adopted = handed_down.listener_fd ? SingleInstance::adopt(*handed_down.listener_fd, std::string(kIdentifier))
                                         : std::nullopt;
  auto instance = adopted ? Result<SingleInstance>(std::move(*adopted))
                          : SingleInstance::acquire(std::string(kIdentifier), hand_over);
  if (instance && instance.value().role() == SingleInstance::Role::handed_over) return 0;
  if (!instance) std::cerr << "Ardeno: " << instance.error().text << " (running without single instance)\n";

  auto settings = load_service_settings(env);
  if (!settings) return fatal(settings.error().text);

  // The local speech engine belongs to this executable's tree and ends with it. It is launched
  // first and gets ready while the display and the toolkit start.
  const auto install_facts = process_install_facts();
  std::unique_ptr<engine_host::EngineProcess> speech_engine;
  Result<bool> speech_started = make_error("not launched");
  if (settings.value().speech_engine == "local") {
    const auto here = install_facts.executable_path();
    const auto engine_path =
        speech_engine_path(here ? *here : std::filesystem::path("./ardeno"), install_facts.file_exists);
    auto launched = engine_host::EngineProcess::launch(engine_host::EngineOptions{
        .executable = engine_path.string(),
        .page_origin = std::string(kPageScheme) + "://" + std::string(kPageHost),
    });
    if (launched)
      speech_engine = std::move(launched).value();
    else
      speech_started = launched.error();
  }

  // The desktop matches windows to app.ardeno.desktop by this name (Wayland app id, X11 class).
  g_set_prgname("app.ardeno");
  // GTK 3 cannot keep a window above others on native Wayland, so the subtitle window needs X11
  // (XWayland there); GDK_BACKEND set by the user still decides.
  if (!std::getenv("GDK_BACKEND")) gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(&argc, &argv)) return fatal("cannot open the display");
  start_trace_mark("display open");

  if (settings.value().speech_engine == "local") {
    // While the speech engine gets ready.
    gtk::warm_up_web_engine();
    if (speech_engine) speech_started = speech_engine->wait_ready(std::chrono::seconds(20));
    if (speech_started) {
      use_local_speech_engine(settings.value(), speech_engine->ready().port, speech_engine->ready().targets,
                              speech_engine->gate());
    } else {
      if (speech_engine && speech_engine->missing_package())
        settings.value().local_engine_missing = *speech_engine->missing_package();
      speech_engine.reset();
      std::cerr << "Ardeno: the local speech engine could not start (" << speech_started.error().text
                << "); using the online service\n";
      settings.value().speech_engine = "online";
    }
  }

  start_trace_mark("speech engine ready");
  const auto languages = preferred_languages(env);
  auto commands = std::make_shared<CommandTable>();
  register_builtin_commands(*commands, install_facts,
                            settings.value().update_pubkey.empty() ? UpdateKey::missing : UpdateKey::configured);
  register_settings_page_commands(*commands, find_program_in_path);
  register_kept_screen_command(*commands, gtk::kept_screen_file(), write_file_atomically);
  // The program's one piece of shared native state: the capture table.
  register_audio_commands(*commands, std::make_shared<AudioState>(), make_pulse_backend(), gtk::lookup_sound_app_icons);
  register_voice_commands(*commands, make_pulse_voice_backend());

  const auto executable = install_facts.executable_path();
  const auto kind = install_kind(install_facts);
  update::register_update_commands(
      *commands, std::make_shared<update::Updater>(
                     update::UpdaterConfig{.endpoint_template = update::endpoint_template(settings.value().update_url),
                                           .public_key = settings.value().update_pubkey,
                                           .values = {.current_version = std::string(kVersion),
                                                      .arch = std::string(update::build_arch()),
                                                      .target = std::string(kEdition),
                                                      .bundle_type = "unknown"},
                                           .limits = {}},
                     update::UpdateTransport{},
                     update::self_update_installer({
                         .facts = install_facts,
                         .arguments = restart_args,
                         .listener_fd = instance ? instance.value().listen_fd() : -1,
                         .quit = [] { glib::post_to_main([] { gtk_main_quit(); }); },
                         .ready_within = std::chrono::seconds(60),
                         .after_step = {},
                     })));
  gtk::GtkShell shell(
      ShellOptions{
          .settings = settings.value(),
          .preferred_languages = languages,
          .os = read_os_facts(languages.front()),
          .start_link = deep_link_from_args(args, kDeepLinkScheme),
          .automation = automation,
          .executable_path = !executable                           ? std::string()
                             : kind && kind.value() == "installed" ? installed_launch_path(*executable).string()
                                                                   : executable->string(),
          .link_handler = link_handler_registration(kind ? std::optional(kind.value()) : std::nullopt),
          .write_file = [](const std::string& path, const std::string& content,
                           Replace replace) { return write_file_atomically(path, content, replace); },
          .settings_pages = desktop_settings_pages(find_program_in_path),
          .installed_faces = installed_faces.get(),
          .after_main_shown =
              [&handed_down, install_facts] {
                // Looking the icon up in the desktop's theme takes a while; windows take
                // it on when set.
                gtk::set_default_window_icon();
                update::report_ready(handed_down.ready);
                update::remove_unused_versions(install_facts);
              },
      },
      commands);
  shell.register_window_commands();
  // Presses and the desktop's later answers go to the main window, which owns the actions.
  auto shortcut_backend = std::make_shared<std::weak_ptr<ShortcutBackend>>();
  auto shortcuts = gtk::make_shortcut_backend(ShortcutEvents{
      .activated =
          [&shell](const std::string& id) {
            shell.send_event("main", "shortcuts://activated", {{"id", id}});
          },
      .changed =
          [&shell, shortcut_backend](const std::vector<ShortcutOutcome>& outcomes) {
            if (auto backend = shortcut_backend->lock())
              shell.send_event("main", "shortcuts://status", shortcut_status_json(*backend, outcomes));
          },
  });
  *shortcut_backend = shortcuts;
  register_shortcut_commands(*commands, shortcuts);
  // The settings say so when the window manager keeps full-screen windows over the subtitle window.
  gtk::FullscreenWatch fullscreen_watch([&shell] { return shell.toplevel("overlay"); },
                                        [&shell](bool covered) {
                                          shell.send_event("main", "overlay://covered", {{"covered", covered}});
                                        });
  if (instance) shell.attach_single_instance(&instance.value());
  // Asked to end (logout, a service manager, kill): leave as on a closed window, so that what the
  // program set up outside itself (the call's virtual microphone, the engine) goes with it.
  int ended_by = 0;
  struct Ending {
    gtk::GtkShell& shell;
    int& ended_by;
    int signal;
  };
  std::vector<std::unique_ptr<Ending>> endings;
  std::vector<guint> ending_sources;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    endings.push_back(std::make_unique<Ending>(Ending{shell, ended_by, signal}));
    ending_sources.push_back(g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          auto* ending = static_cast<Ending*>(data);
          // Asked twice: the user wants it gone now.
          if (ending->ended_by != 0) _exit(128 + ending->signal);
          ending->ended_by = ending->signal;
          ending->shell.end();
          return G_SOURCE_CONTINUE;
        },
        endings.back().get()));
  }
  auto ran = shell.run();
  for (const guint source : ending_sources) g_source_remove(source);
  if (!ran) return fatal(ran.error().text);
  return ended_by ? 128 + ended_by : 0;
}
