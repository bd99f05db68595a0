// The updater's commands in the program's command table.
#include "update/update_commands.h"

namespace ardeno::update {

// Each command copies the shared_ptr, so the updater lives as long as the table holds its
// commands.
void register_update_commands(CommandTable& table, std::shared_ptr<Updater> updater) {
  table.add("shell_update_check", CommandThread::worker,
            [updater](const Invocation& call) -> Result<nlohmann::ordered_json> {
              // A missing or invalid timeout_ms answers its argument error before any request is
              // made.
              auto timeout = call.u32_arg("timeout_ms");
              if (!timeout) return timeout.error();
              // The page's ended flag serves as the cancellation, so a closed page stops the
              // check.
              return updater->check(std::chrono::milliseconds(timeout.value()), &call.page().ended_flag());
            });
  table.add("shell_update_download", CommandThread::worker,
            [updater](const Invocation& call) -> Result<nlohmann::ordered_json> {
              auto events = call.channel_arg("on_event");
              if (!events) return events.error();
              // Closing the window ends the transfer instead of waiting for it.
              auto done = updater->download(*events.value(), &call.page().ended_flag());
              if (!done) return done.error();
              // Success answers JSON null; the events went over the channel.
              return nlohmann::ordered_json();
            });
  table.add("shell_update_install", CommandThread::worker,
            [updater](const Invocation&) -> Result<nlohmann::ordered_json> {
              // Takes no arguments: install works from the version the updater last verified.
              auto done = updater->install();
              if (!done) return done.error();
              return nlohmann::ordered_json();
            });
}

}  // namespace ardeno::update
