#pragma once
// How the local engine reaches each translation target from English: a direct Apertium pair or a
// chain of two (English to a pivot, the pivot to the target). The offered routes are data
// (offline-routes.txt, written by bench/translation/score-routes.ts), compiled in.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ardeno::speech {

struct Route {
  std::string target;              // base language code
  std::vector<std::string> modes;  // Apertium mode names, English first (e.g. "eng-cat", "cat-ita")
  bool operator==(const Route&) const = default;
};

// The routes of the list, in its order; lines that are blank, comments or without a mode are
// skipped, and columns after the modes (the scores) are ignored.
std::vector<Route> parse_routes(std::string_view text);

// The list compiled into the engine.
std::string_view offline_routes_text();

struct TranslationRoute {
  std::string target;
  std::vector<std::string> mode_files;  // each stage's .mode file, English first
};

// For each target, in the list's order of first mention, its first route whose every mode file
// `installed` says is there; targets with none are left out.
std::vector<TranslationRoute> choose_routes(const std::vector<Route>& routes, const std::string& modes_dir,
                                            const std::function<bool(const std::string& mode_file)>& installed);

// The compiled-in list against the modes readable in `modes_dir`.
std::vector<TranslationRoute> installed_routes(const std::string& modes_dir);

}  // namespace ardeno::speech
