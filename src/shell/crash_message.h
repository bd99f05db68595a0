#pragma once
// What the host itself shows when it gives up reloading a crashed page: the page (and with it
// the interface's catalogues) is gone, so the host carries these few words in every interface
// language and picks them by the system's languages.

#include <string>
#include <string_view>
#include <vector>

namespace ardeno {

struct CrashMessage {
  std::string_view locale;  // the interface locale the words are in
  std::string_view title;
  std::string_view body;
  std::string_view retry;  // reloads the page once more
  std::string_view close;  // ends the program
};

// The first of `preferred_languages` (BCP 47 tags, most preferred first) that is an interface
// locale, else English.
const CrashMessage& crash_message(const std::vector<std::string>& preferred_languages);

}  // namespace ardeno
