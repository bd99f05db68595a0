#pragma once
// The "shell_http" command: the page's HTTP fetch, limited to the key service.

#include <nlohmann/json.hpp>

#include "app/app_config.h"
#include "app/command_table.h"

namespace ardeno {

// The page's HTTP fetch: {method, url, headers, body?, connect_timeout_ms} → {status, headers,
// body}. Only the key service's origin may be reached. Blocks: run on a worker.
Result<nlohmann::ordered_json> http_command(const Invocation& call, const ServiceSettings& settings);

}  // namespace ardeno
