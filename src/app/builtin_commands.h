#pragma once
// Registers the host commands that need nothing but the process (install kind, package name, dev log).

#include "app/command_table.h"
#include "app/install_kind.h"

namespace ardeno {

// dev_log, install_kind and package_family_name.
void register_builtin_commands(CommandTable& table, InstallFacts facts);

}  // namespace ardeno
