#pragma once
// Which of the font families the pages' style sheet prefers are installed. A family that is not
// costs the page a font lookup for every text style before its first paint, so the page leaves
// out those it is told are missing.

#include <future>
#include <string>
#include <vector>

namespace ardeno::gtk {

// The faces the style sheet names first, for the platform they come with.
const std::vector<std::string>& preferred_faces();

// Starts the lookup on a thread of its own: loading the font configuration takes about 10 ms,
// which the page's start need not wait for. Yields the installed ones among `families`.
std::future<std::vector<std::string>> look_up_installed_faces(std::vector<std::string> families);

}  // namespace ardeno::gtk
