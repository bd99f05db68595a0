#pragma once
// The part of a pronunciation dictionary a language model can use. The decoder searches only
// words its language model knows, yet sizes its word tables and search tree by the whole
// dictionary: with Debian's model that is 135 000 entries for 72 000 usable words, and every
// decoder pays for the rest.

#include <functional>
#include <istream>
#include <string>

namespace ardeno::speech {

// The lines of `dictionary` (PocketSphinx's format: a word, then its phones; "word(2)" for another
// pronunciation) whose word `known` accepts, in order, each ending in a newline.
std::string dictionary_subset(std::istream& dictionary, const std::function<bool(const std::string& word)>& known);

}  // namespace ardeno::speech
