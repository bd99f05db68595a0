#pragma once
// The user's preferred languages, most preferred first, never empty.

#include <string>
#include <vector>

#include "app/app_config.h"

namespace ardeno {

// BCP 47 tags from the system's language settings: LANGUAGE's list first, then the first set
// of LC_ALL, LC_MESSAGES and LANG. "C"/"POSIX" and duplicates are dropped; "en-US" at worst.
std::vector<std::string> preferred_languages(const EnvLookup& env);

}  // namespace ardeno
