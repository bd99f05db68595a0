#pragma once
// "Save as" for the page: the page offers the same content in one or more file types, the user
// chooses the place and name in the desktop's own dialog, and the host writes the chosen type
// there. The page never names a path; it learns the one the user chose.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "app/result.h"

namespace ardeno {

struct SaveChoice {
  std::string label;      // shown in the dialog's type list
  std::string extension;  // without the dot: "txt"
};

struct SaveDialogRequest {
  std::string title;
  std::string suggested_name;  // a bare file name, with the first choice's extension
  std::vector<SaveChoice> choices;
};

struct SaveDialogAnswer {
  std::string path;
  std::optional<std::size_t> choice;  // the type selected in the dialog, when it tells
};

// Shows the dialog and blocks until the user answers; nullopt when the user cancelled.
using AskSavePath = std::function<Result<std::optional<SaveDialogAnswer>>(const SaveDialogRequest&)>;
// Writes the whole file (atomically, in the real program).
using WriteFile = std::function<Result<bool>(const std::string& path, const std::string& content)>;

struct SaveTarget {
  std::string path;
  std::size_t choice;
};

// The typed name's extension picks the type when it is one of the choices; otherwise the type
// selected in the dialog (or the first) does, and its extension is added to the name.
SaveTarget resolve_save_target(const SaveDialogAnswer& answer, const std::vector<SaveChoice>& choices);

// A name the dialog can suggest: no folders, no leading dots, no control characters.
std::string safe_file_name(const std::string& name);

// The command: arguments {title, suggested_name, choices: [{label, extension, content}]};
// answers {path, extension}, or null when the user cancelled.
Result<nlohmann::ordered_json> save_file_command(const Invocation& call, const AskSavePath& ask,
                                                 const WriteFile& write);

}  // namespace ardeno
