// The user's languages from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, as BCP 47 tags.
#include "app/preferred_languages.h"

#include <algorithm>

namespace ardeno {

namespace {

// "pt_BR.UTF-8@euro" → "pt-BR"; "" for C/POSIX.
std::string to_tag(std::string posix) {
  posix = posix.substr(0, posix.find_first_of(".@"));
  if (posix.empty() || posix == "C" || posix == "POSIX") return {};
  std::replace(posix.begin(), posix.end(), '_', '-');
  return posix;
}

void add(std::vector<std::string>& tags, std::string tag) {
  if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
}

}  // namespace

std::vector<std::string> preferred_languages(const EnvLookup& env) {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = env(name); value && !value->empty()) {
      locale = *value;
      break;
    }
  }
  std::vector<std::string> tags;
  // LANGUAGE is ignored under the C locale, as gettext does.
  if (auto list = env("LANGUAGE"); list && !list->empty() && !to_tag(locale).empty()) {
    std::size_t start = 0;
    while (start <= list->size()) {
      const auto end = list->find(':', start);
      add(tags, to_tag(list->substr(start, end - start)));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  add(tags, to_tag(locale));
  if (tags.empty()) tags.push_back("en-US");
  return tags;
}

}  // namespace ardeno
