#pragma once
// The updater facility's commands for the page: check, download (with an event channel) and
// install. All run on workers because they wait for the network or the file system.

#include <memory>

#include "app/command_table.h"
#include "update/updater.h"

namespace ardeno::update {

void register_update_commands(CommandTable& table, std::shared_ptr<Updater> updater);

}  // namespace ardeno::update
