#pragma once
// Where the parts of a copy live relative to its executable. Every install kind lays out one
// tree: `bin/ardeno`, the speech engine as `libexec/ardeno/ardeno-speech` and the marker
// `share/ardeno/install-kind` that names the kind. A build tree keeps the engine beside the
// program and has no marker.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ardeno {

// What a marker says, one word on its first line; written by the package, the portable archive
// and the install script.
inline constexpr std::string_view kMarkerPackage = "package";
inline constexpr std::string_view kMarkerPortable = "portable";
inline constexpr std::string_view kMarkerInstalled = "installed";

// `{tree}/share/ardeno/install-kind` for the executable `{tree}/bin/ardeno`.
std::filesystem::path install_marker_path(const std::filesystem::path& executable);

// The marker's word, without surrounding white space; nullopt for an empty text.
std::optional<std::string> marker_word(std::string_view text);

// An installed copy (the install script's) keeps each version's tree in a folder of its own,
// `{versions}/{version}/`, beside the link `{versions}/current` to the one that starts; an
// update adds a folder and swaps the link. This is `{versions}` for `{versions}/{v}/bin/ardeno`.
std::filesystem::path versions_root(const std::filesystem::path& executable);
inline constexpr std::string_view kCurrentLink = "current";
// What starts an installed copy after its next update too (desktop entries name it): the
// executable through `{versions}/current`; an update removes the version folder it runs from.
std::filesystem::path installed_launch_path(const std::filesystem::path& executable);

// The engine of the tree the executable belongs to, else the one beside it (a build tree).
std::filesystem::path speech_engine_path(const std::filesystem::path& executable,
                                         const std::function<bool(const std::filesystem::path&)>& is_file);

// The list of the engine's libraries with their Debian packages: `{tree}/share/ardeno/
// engine-libraries` for an installed engine, beside the engine in a build tree.
std::filesystem::path engine_libraries_path(const std::filesystem::path& engine);

}  // namespace ardeno
