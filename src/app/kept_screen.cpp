/*
 * Keeps the page's first screen as a JSON file of key, attributes and markup, and splices it into
 * the next start's page. The command checks each argument with the same rules read_kept_screen
 * applies on load, so a file it wrote always reads back, while a file failing any rule yields
 * nothing. with_kept_screen puts the markup right after the root element's opening tag and
 * rewrites the `<html` start tag with the kept attributes, escaping their values.
 */
#include "app/kept_screen.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace ardeno {

namespace {

using json = nlohmann::ordered_json;

// Matched exactly as written; a root tag spelled any other way leaves the page unchanged.
constexpr std::string_view kRoot = "<div id=\"app\">";
// Bounds keys and data- attribute names alike.
constexpr std::size_t kNameLimit = 64;
constexpr std::size_t kValueLimit = 256;
constexpr std::size_t kAttributeLimit = 16;

// Lower-case ASCII letters and digits plus any character of `extra`; an empty text passes, so
// callers check emptiness or length themselves.
bool made_of(std::string_view text, std::string_view extra) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || extra.find(c) != std::string_view::npos)) return false;
  }
  return true;
}

// The key goes into an attribute as it stands: letters and digits only.
bool is_key(std::string_view key) { return !key.empty() && key.size() <= kNameLimit && made_of(key, ""); }

// What the page sets on its document element: nothing that could run or load anything.
bool is_attribute_name(std::string_view name) {
  if (name == "lang" || name == "dir" || name == "class") return true;
  // The length above 5 means at least one character follows "data-"; "data-theme-2" passes,
  // "data-Theme" fails on its upper case.
  return name.size() > 5 && name.size() <= kNameLimit && name.substr(0, 5) == "data-" && made_of(name, "-");
}

// Escapes the characters that could end the double-quoted value it is written into or open a tag;
// every other byte is copied as it is.
std::string attribute_value(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The attributes as the page sends them ({name: value}); nothing when any is not fit to keep.
std::optional<std::vector<std::pair<std::string, std::string>>> attributes_from(const json& object) {
  // All or nothing: null, a non-object or more than 16 entries, or one bad entry below, rejects
  // the whole set.
  if (!object.is_object() || object.size() > kAttributeLimit) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> attributes;
  for (const auto& [name, value] : object.items()) {
    if (!is_attribute_name(name) || !value.is_string() || value.get_ref<const std::string&>().size() > kValueLimit)
      return std::nullopt;
    attributes.emplace_back(name, value.get<std::string>());
  }
  return attributes;
}

}  // namespace

std::optional<KeptScreen> read_kept_screen(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  // A bound before parsing; the markup's own limit is checked on the parsed string below, since
  // JSON escaping can make the stored text longer than the markup.
  if (error || size > 2 * kKeptScreenLimit) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Exceptions are off, so broken JSON gives a discarded value, which is not an object and fails
  // the check below.
  const json stored = json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr, false);
  if (!stored.is_object() || !stored.contains("key") || !stored["key"].is_string() || !stored.contains("markup") ||
      !stored["markup"].is_string() || !stored.contains("attributes"))
    return std::nullopt;
  KeptScreen kept{stored["key"].get<std::string>(), {}, stored["markup"].get<std::string>()};
  auto attributes = attributes_from(stored["attributes"]);
  // The command's own checks, so only what it could have written is served.
  if (!is_key(kept.key) || kept.markup.empty() || kept.markup.size() > kKeptScreenLimit || !attributes)
    return std::nullopt;
  kept.attributes = std::move(*attributes);
  return kept;
}

std::string with_kept_screen(std::string page, const KeptScreen& kept) {
  const auto document = page.find("<html");
  const auto document_end = document == std::string::npos ? document : page.find('>', document);
  const auto root = page.find(kRoot);
  if (document_end == std::string::npos || root == std::string::npos || root < document_end) return page;
  // The root lies after the `<html` tag, so replacing it first keeps `document` and `document_end`
  // valid for the second replace.
  page.replace(root, kRoot.size(), "<div id=\"app\" data-kept-for=\"" + kept.key + "\">" + kept.markup);
  std::string tag = "<html";
  for (const auto& [name, value] : kept.attributes) tag += " " + name + "=\"" + attribute_value(value) + "\"";
  // Replaces from "<html" up to but not including its '>', so the page's own attributes are
  // dropped; kept {lang: "de"} turns `<html lang="en">` into `<html lang="de">`.
  page.replace(document, document_end - document, tag);
  return page;
}

void register_kept_screen_command(CommandTable& table, std::filesystem::path file, WriteFile write) {
  // File I/O, hence the worker pool.
  table.add("first_screen_keep", CommandThread::worker,
            [file = std::move(file), write = std::move(write)](const Invocation& call) -> Result<json> {
              auto key = call.string_arg("key");
              if (!key) return key.error();
              if (!is_key(key.value()))
                return call.argument_error("key", "must be 1 to 64 lower-case letters and digits");
              auto given = call.object_arg("attributes");
              if (!given) return given.error();
              if (!attributes_from(given.value()))
                return call.argument_error("attributes",
                                           "must map at most 16 of lang, dir, class and data- names to short strings");
              auto markup = call.string_arg("markup");
              if (!markup) return markup.error();
              if (markup.value().empty() || markup.value().size() > kKeptScreenLimit)
                return call.argument_error("markup", "must hold 1 to 262144 bytes");
              std::error_code error;
              std::filesystem::create_directories(file.parent_path(), error);
              if (error) return make_error("cannot create " + file.parent_path().string() + ": " + error.message());
              // The attributes are stored as the page sent them, having passed the same check they
              // get on load.
              const json stored = {{"key", key.value()}, {"attributes", given.value()}, {"markup", markup.value()}};
              auto written =
                  write(file.string(), stored.dump(-1, ' ', false, json::error_handler_t::replace), Replace::allowed);
              if (!written) return written.error();
              // JSON null answers success.
              return json();
            });
}

}  // namespace ardeno
