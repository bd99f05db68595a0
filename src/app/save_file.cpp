// "Save as" for the page: argument checks, the file type from the user's answer, the write.
#include "app/save_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

namespace ardeno {

namespace {

// Longest suggested name kept, in bytes, before the extension is added.
constexpr std::size_t kMaxNameBytes = 200;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// One to eight letters or digits, so an extension never holds a dot, slash or space.
bool valid_extension(const std::string& extension) {
  return !extension.empty() && extension.size() <= 8 &&
         std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isalnum(c); });
}

// Lowercased text after the last dot of the final path component: "/a/Clip.SRT" gives "srt", while
// "/a.b/clip" and "/a/.srt" give "".
std::string extension_of(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  // A name that is only a dot file (".srt") has no extension.
  if (dot == (slash == std::string::npos ? 0 : slash + 1)) return "";
  return lower(path.substr(dot + 1));
}

}  // namespace

// An offered extension typed by the user keeps the path as typed and is confirmed; otherwise the
// selected choice's extension is appended, e.g. "/home/u/notes" with choice 1 being "txt" gives
// "/home/u/notes.txt", not confirmed.
SaveTarget resolve_save_target(const SaveDialogAnswer& answer, const std::vector<SaveChoice>& choices) {
  const std::string typed = extension_of(answer.path);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (lower(choices[i].extension) == typed) return {answer.path, i, true};
  }
  // Without a selection, or with one out of range, the first choice is used, so choices must not
  // be empty.
  const std::size_t chosen = answer.choice && *answer.choice < choices.size() ? *answer.choice : 0;
  return {answer.path + "." + choices[chosen].extension, chosen, false};
}

std::string safe_file_name(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    // Control bytes and DEL are dropped, and slashes and backslashes become hyphens, so the name
    // cannot point into another folder.
    if (c < 0x20 || c == 0x7f) continue;
    out.push_back(c == '/' || c == '\\' ? '-' : static_cast<char>(c));
  }
  // Leading dots and spaces are removed, so the name is neither hidden nor "..".
  out.erase(0, out.find_first_not_of(". "));
  if (out.size() > kMaxNameBytes) {
    out.resize(kMaxNameBytes);
    // Never end inside a UTF-8 sequence: drop a last character that lost its tail.
    std::size_t lead = out.size();
    while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      const auto first = static_cast<unsigned char>(out[lead - 1]);
      // The lead byte gives the full length: 0xE2 starts three bytes, so if the cut left only two
      // of them, 2 < 3 and that character is dropped.
      const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
      if (out.size() - (lead - 1) < length) out.resize(lead - 1);
    }
  }
  return out;
}

namespace {

// One save from the first question to the answer; it lives as long as a callback holds it.
struct SaveFlow : std::enable_shared_from_this<SaveFlow> {
  // Title, choices and suggested name; folder and name are replaced whenever the dialog has to ask
  // again.
  SaveDialogRequest request;
  // contents[i] is the text written for choice i.
  std::vector<std::string> contents;
  AskSavePath ask;
  WriteFileLater write;
  CommandDone done;

  // The callback holds a shared pointer to the flow, keeping it alive while the dialog is open.
  void ask_user() {
    ask(request, [self = shared_from_this()](Result<std::optional<SaveDialogAnswer>> answer) {
      self->answered(std::move(answer));
    });
  }

  void answered(Result<std::optional<SaveDialogAnswer>> answer) {
    if (!answer) return done(answer.error());
    // No answer means the user cancelled, which completes with an empty JSON value rather than an
    // error.
    if (!answer.value()) return done(nlohmann::ordered_json());  // cancelled
    const SaveTarget target = resolve_save_target(*answer.value(), request.choices);
    // A confirmed name was the user's own full name and may replace a file; an appended extension
    // was never seen, so it must not overwrite one.
    const Replace replace = target.confirmed ? Replace::allowed : Replace::never;
    write(target.path, contents[target.choice], replace,
          [self = shared_from_this(), target](Result<bool> written) { self->written(target, std::move(written)); });
  }

  void written(const SaveTarget& target, Result<bool> result) {
    if (!result && !target.confirmed && result.error().code == EEXIST) {
      // The name the user typed plus our extension is taken: the dialog asks about that name.
      const auto slash = target.path.rfind('/');
      // For "/home/u/notes.txt" the folder is "/home/u" and the name "notes.txt"; a file directly
      // under root keeps "/" as its folder.
      request.folder = slash == std::string::npos ? "" : target.path.substr(0, slash == 0 ? 1 : slash);
      request.suggested_name = target.path.substr(slash == std::string::npos ? 0 : slash + 1);
      return ask_user();
    }
    if (!result) return done(result.error());
    // Success reports the final path and the extension of the choice that was written.
    done(nlohmann::ordered_json{{"path", target.path}, {"extension", request.choices[target.choice].extension}});
  }
};

}  // namespace

// Every argument is checked before any dialog opens; the first bad one ends the command through
// done, and nothing is shown.
void save_file_command(const Invocation& call, AskSavePath ask, WriteFileLater write, CommandDone done) {
  auto title = call.string_arg("title");
  if (!title) return done(title.error());
  auto suggested = call.string_arg("suggested_name");
  if (!suggested) return done(suggested.error());
  auto list = call.value_arg("choices");
  if (!list) return done(list.error());
  if (!list.value().is_array() || list.value().empty())
    return done(call.argument_error("choices", "must be a non-empty array"));

  auto flow = std::make_shared<SaveFlow>();
  flow->request.title = title.value();
  for (const auto& item : list.value()) {
    if (!item.is_object() || !item.contains("label") || !item["label"].is_string() || !item.contains("extension") ||
        !item["extension"].is_string() || !item.contains("content") || !item["content"].is_string())
      return done(call.argument_error("choices", "each needs a label, an extension and a content string"));
    const std::string extension = item["extension"].get<std::string>();
    if (!valid_extension(extension))
      return done(call.argument_error("choices", "an extension must be 1-8 letters or digits"));
    flow->request.choices.push_back({item["label"].get<std::string>(), extension});
    flow->contents.push_back(item["content"].get<std::string>());
  }
  std::string name = safe_file_name(suggested.value());
  if (name.empty()) name = "untitled";
  // The cleaned name, or "untitled" when nothing is left of it, gets the first choice's extension.
  flow->request.suggested_name = name + "." + flow->request.choices.front().extension;
  flow->ask = std::move(ask);
  flow->write = std::move(write);
  flow->done = std::move(done);
  // From here the callbacks keep the flow alive until done runs.
  flow->ask_user();
}

}  // namespace ardeno
