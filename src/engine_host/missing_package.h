#pragma once
// Which Debian package the speech engine lacks when it cannot start: a library the loader did
// not find, named after Debian's rule for library packages, or the speech data the engine
// itself reports missing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ardeno::engine_host {

// The package Debian names after a library's soname: "libfoo.so.3" is "libfoo3", and a name
// that ends in a digit takes a hyphen, "libsoup-3.0.so.0" is "libsoup-3.0-0". Most libraries
// follow it; not all ("libpulse-simple.so.0" is in "libpulse0").
std::string library_package(std::string_view soname);

// The package of `soname` from a list of "path package" lines (a library's path ends in its
// soname), else by Debian's rule.
std::string package_of_library(std::string_view soname, std::string_view listed);

// The first library `ldd` reports "not found" in its text.
std::optional<std::string> first_missing_library(std::string_view ldd_output);

// Runs `ldd` on `executable` and answers the first library it cannot find.
std::optional<std::string> missing_library(const std::filesystem::path& executable);

}  // namespace ardeno::engine_host
