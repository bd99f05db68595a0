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

#include "app/atomic_file.h"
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
  std::string folder;  // where the dialog opens; empty: the user's documents
};

struct SaveDialogAnswer {
  std::string path;
  std::optional<std::size_t> choice;  // the type selected in the dialog, when it tells
};

// Shows the dialog without waiting for it; `answered` runs once, on the asking thread, with the
// user's answer (nullopt when cancelled).
using SaveAnswered = std::function<void(Result<std::optional<SaveDialogAnswer>>)>;
using AskSavePath = std::function<void(const SaveDialogRequest&, SaveAnswered answered)>;
// Writes the whole file (atomically, in the real program). Blocks.
using WriteFile = std::function<Result<bool>(const std::string& path, const std::string& content, Replace replace)>;
// Writes off the asking thread; `written` runs once, back on the asking thread.
using WriteFileLater = std::function<void(std::string path, std::string content, Replace replace,
                                          std::function<void(Result<bool>)> written)>;

struct SaveTarget {
  std::string path;
  std::size_t choice;
  // The dialog asked the user about this very path (and about replacing it, if it exists);
  // false when the host added the extension after the dialog had answered.
  bool confirmed;
};

// The typed name's extension picks the type when it is one of the choices; otherwise the type
// selected in the dialog (or the first) does, and its extension is added to the name.
SaveTarget resolve_save_target(const SaveDialogAnswer& answer, const std::vector<SaveChoice>& choices);

// A name the dialog can suggest: no folders, no leading dots, no control characters.
std::string safe_file_name(const std::string& name);

// The command: arguments {title, suggested_name, choices: [{label, extension, content}]};
// answers {path, extension}, or null when the user cancelled. Holds no thread while the dialog is
// open. A file the dialog did not confirm is never replaced: when the name with the added
// extension is taken, the dialog asks again with that name, so that the user decides.
void save_file_command(const Invocation& call, AskSavePath ask, WriteFileLater write, CommandDone done);

}  // namespace ardeno
