#pragma once
// Registers the host commands that need nothing but the process (install kind, package name, dev log).

#include "app/command_table.h"
#include "app/install_kind.h"

namespace ardeno {

// Whether this build or run has the key that verifies updates. Without one nothing could ever
// be installed, so the copy is a development one as far as updates go (a development package).
enum class UpdateKey { configured, missing };

// dev_log, install_kind and package_family_name.
void register_builtin_commands(CommandTable& table, InstallFacts facts, UpdateKey update_key);

}  // namespace ardeno
