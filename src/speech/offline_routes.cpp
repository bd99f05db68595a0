// Translation routes of the local engine.
#include "speech/offline_routes.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace ardeno::speech {

// A line is the target, a tab, the modes split on blanks, then optionally a tab and more columns:
// ita, a tab, "eng-cat cat-ita", a tab and a score give target ita with modes eng-cat and cat-ita.
std::vector<Route> parse_routes(std::string_view text) {
  std::vector<Route> routes;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() == '#') continue;
    // Target, then its modes separated by blanks; a tab ends the modes.
    const auto target_end = line.find('\t');
    if (target_end == std::string::npos) continue;
    // Without a second tab this is npos, and the length below wraps to a huge value, so substr
    // takes the rest of the line.
    const auto modes_end = line.find('\t', target_end + 1);
    Route route{line.substr(0, target_end), {}};
    std::istringstream modes(line.substr(target_end + 1, modes_end - target_end - 1));
    for (std::string mode; modes >> mode;) route.modes.push_back(mode);
    if (!route.target.empty() && !route.modes.empty()) routes.push_back(std::move(route));
  }
  return routes;
}

std::vector<TranslationRoute> choose_routes(const std::vector<Route>& routes, const std::string& modes_dir,
                                            const std::function<bool(const std::string& mode_file)>& installed) {
  std::vector<TranslationRoute> chosen;
  for (const auto& route : routes) {
    // Only targets already chosen are skipped: when a target's first route is not installed, its
    // next route in the list is still tried.
    const auto taken = std::ranges::any_of(chosen, [&](const auto& c) { return c.target == route.target; });
    if (taken) continue;
    TranslationRoute candidate{route.target, {}};
    // With modes_dir /m, eng-cat becomes /m/eng-cat.mode.
    for (const auto& mode : route.modes) candidate.mode_files.push_back(modes_dir + "/" + mode + ".mode");
    if (std::ranges::all_of(candidate.mode_files, installed)) chosen.push_back(std::move(candidate));
  }
  return chosen;
}

std::vector<TranslationRoute> installed_routes(const std::string& modes_dir) {
  // access checks readability with the process's real user and group IDs.
  return choose_routes(parse_routes(offline_routes_text()), modes_dir,
                       [](const std::string& file) { return access(file.c_str(), R_OK) == 0; });
}

}  // namespace ardeno::speech
