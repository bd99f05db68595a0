#pragma once
// The "shell_http" command: the page's HTTP fetch, limited to the key service.

#include <chrono>

#include <nlohmann/json.hpp>

#include "app/app_config.h"
#include "app/command_table.h"

namespace ardeno {

// The longest one page request may take, answer included: it runs on one of the few shared
// worker threads, which a hanging service must not keep.
inline constexpr std::chrono::milliseconds kPageHttpTimeout{30000};

// The page's HTTP fetch: {method, url, headers, body?, connect_timeout_ms} → {status, headers,
// body}. Only the key service's origin may be reached. Blocks for `timeout` at most: run on a
// worker.
Result<nlohmann::ordered_json> http_command(const Invocation& call, const ServiceSettings& settings,
                                            std::chrono::milliseconds timeout = kPageHttpTimeout);

}  // namespace ardeno
