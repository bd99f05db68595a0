// The host commands that need no platform facility beyond the process itself.
#include "app/builtin_commands.h"

#include <iostream>

#include "app/start_trace.h"

namespace ardeno {

void register_builtin_commands(CommandTable& table, InstallFacts facts, UpdateKey update_key) {
  table.add("dev_log", CommandThread::main, [](const Invocation& call) -> Result<nlohmann::ordered_json> {
    // The host keeps no log: the line is checked and dropped (kept on standard error only while
    // the start-up benchmark traces the steps, which the page reports this way).
    auto line = call.string_arg("line");
    if (!line) return line.error();
    if (start_trace_enabled()) std::cerr << "ardeno-page " << line.value() << std::endl;
    return nlohmann::ordered_json();
  });
  table.add("install_kind", CommandThread::main,
            [facts, update_key](const Invocation&) -> Result<nlohmann::ordered_json> {
              if (update_key == UpdateKey::missing)
                return make_error(std::string(kDevelopmentBuild) + " (no update key)");
              auto kind = install_kind(facts);
              if (!kind) return kind.error();
              return nlohmann::ordered_json(kind.value());
            });
  table.add("package_family_name", CommandThread::main, [facts](const Invocation&) -> Result<nlohmann::ordered_json> {
    const auto name = facts.package_family_name ? facts.package_family_name() : std::nullopt;
    return name ? nlohmann::ordered_json(*name) : nlohmann::ordered_json();
  });
}

}  // namespace ardeno
