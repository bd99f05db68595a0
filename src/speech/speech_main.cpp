// ardeno-speech: the local speech engine. Reads the secret of this start from the first line of
// standard input, serves on 127.0.0.1, prints "ready {port} {targets}" and runs until standard
// input closes (its program ended) or it is told to stop. When another program holds the port
// it was told to use, it ends with kExitPortTaken.

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "glib/glib_util.h"
#include "speech/apertium_translator.h"
#include "speech/engine_link.h"
#include "speech/espeak_synthesizer.h"
#include "speech/key_store.h"
#include "speech/pocketsphinx_recognizer.h"
#include "speech/speech_server.h"
#include "speech/timed_synthesizer.h"

namespace {

using namespace ardeno;
using namespace ardeno::speech;

// Byte by byte, so that nothing after the secret's line is consumed.
std::string read_secret_line() {
  std::string line;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Runs `task` on the main loop once `delay` has passed.
void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string modes_dir = "/usr/share/apertium/modes";
  ServerLimits limits;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--port="))
      port = std::atoi(arg.c_str() + 7);
    else if (arg.starts_with("--apertium-modes="))
      modes_dir = arg.substr(17);
    else if (arg.starts_with("--page-origin="))
      limits.page_origin = arg.substr(14);
    else if (arg.starts_with("--idle-seconds="))
      limits.idle = std::chrono::seconds(std::max(1, std::atoi(arg.c_str() + 15)));
    else if (arg.starts_with("--max-connections="))
      limits.max_connections = static_cast<std::size_t>(std::max(1, std::atoi(arg.c_str() + 18)));
    else {
      std::cerr << "usage: ardeno-speech [--port=N] [--apertium-modes=DIR] [--page-origin=ORIGIN] [--idle-seconds=N]"
                   " [--max-connections=N] < secret\n";
      return 2;
    }
  }
  // A reader that went away (the program stopped reading the greeting) must not end us.
  signal(SIGPIPE, SIG_IGN);
  const std::string secret = read_secret_line();
  if (!is_secret(secret)) {
    std::cerr << "ardeno-speech: no secret on standard input\n";
    return 2;
  }

  // Nothing can be recognised without Debian's English model: say which package is missing.
  const auto model = default_english_model();
  if (!std::filesystem::exists(model.acoustic_model) || !std::filesystem::exists(model.language_model)) {
    std::cout << kMissingPackagePrefix << "pocketsphinx-en-us" << std::endl;
    return 1;
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const auto routes = installed_routes(modes_dir);
  ApertiumTranslator translator(routes, glib::post_to_main, kTranslationLimit, kPipelineStartLimit,
                                PipelineIdle{kPipelineIdleLimit, post_to_main_after});
  // Every route starts from an English pair whose analyser can find the names; the Spanish
  // pair's knows the most of them.
  std::shared_ptr<NameSpelling> names;
  std::vector<TranslationRoute> by_preference = routes;
  std::stable_partition(by_preference.begin(), by_preference.end(),
                        [](const TranslationRoute& route) { return route.target == "es"; });
  for (const auto& route : by_preference) {
    if (route.mode_files.empty()) continue;
    if (auto command = english_analysis_command(route.mode_files.front()); !command.empty()) {
      names = std::make_shared<ApertiumNameSpelling>(std::move(command));
      break;
    }
  }
  auto espeak = make_espeak_synthesizer(glib::post_to_main);
  TimedSynthesizer synthesizer(*espeak);
  KeyStore keys(
      secret, std::chrono::hours(1), [] { return std::chrono::system_clock::now(); }, random_hex);
  SpeechServer server(
      keys, translator, synthesizer, [model, names] { return make_pocketsphinx_recognizer(model, names); },
      glib::post_to_main, std::move(limits));
  const auto bound = server.listen(port);
  if (!bound) {
    std::cerr << "ardeno-speech: cannot listen on port " << port << ": " << bound.error().text << "\n";
    return bound.error().code == EADDRINUSE ? kExitPortTaken : 1;
  }
  std::cout << ready_line(EngineReady{bound.value(), translator.targets()}) << std::endl;
  // Read-aloud's library loads once the program's window has had its start, unless asked sooner.
  post_to_main_after(std::chrono::seconds(3), [&espeak] { espeak->start(); });

  // The program holds our standard input open for as long as it runs.
  g_unix_fd_add(
      STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint fd, GIOCondition, gpointer data) -> gboolean {
        char buffer[256];
        const auto got = read(fd, buffer, sizeof buffer);
        if (got > 0) return G_SOURCE_CONTINUE;
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_unix_signal_add(SIGTERM, quit_loop, loop);
  g_unix_signal_add(SIGINT, quit_loop, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
