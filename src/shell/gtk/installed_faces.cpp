/*
 * Reports which of a given list of font families fontconfig can list, running the queries on a
 * thread of their own so the caller collects the result later through the returned future;
 * preferred_faces supplies the list the style sheet names first.
 */
#include "shell/gtk/installed_faces.h"

#include <fontconfig/fontconfig.h>

namespace ardeno::gtk {

const std::vector<std::string>& preferred_faces() {
  static const std::vector<std::string> faces = {"Segoe UI Variable Text", "Segoe UI Variable Display", "Segoe UI",
                                                 "Cascadia Mono", "Consolas"};
  return faces;
}

std::future<std::vector<std::string>> look_up_installed_faces(std::vector<std::string> families) {
  // The families are moved into the task, so the worker thread works on its own copy of the list.
  return std::async(std::launch::async, [families = std::move(families)] {
    std::vector<std::string> installed;
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
    for (const auto& family : families) {
      FcPattern* pattern = FcPatternCreate();
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
      // Listing matches the family name exactly, unlike matching, which always finds some font.
      if (FcFontSet* found = FcFontList(nullptr, pattern, fields)) {
        // A family counts only when at least one font lists under it; a failed listing leaves it
        // out as well.
        if (found->nfont > 0) installed.push_back(family);
        FcFontSetDestroy(found);
      }
      FcPatternDestroy(pattern);
    }
    FcObjectSetDestroy(fields);
    return installed;
  });
}

}  // namespace ardeno::gtk
