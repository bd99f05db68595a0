#pragma once
// Sentence translation from English, seen by a speech-to-text stream.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ardeno::speech {

class Translator {
 public:
  using Done = std::function<void(std::optional<std::string> translation)>;
  virtual ~Translator() = default;
  // Base language codes this computer can translate English into.
  virtual std::vector<std::string> targets() const = 0;
  bool can_translate(const std::string& target) const;
  // A stream starts using the target: its pipeline gets going before the first sentence needs
  // it, and is kept at least until the stream releases it.
  virtual void prepare(const std::string& target) = 0;
  // Ends what one prepare() began.
  virtual void release(const std::string& target) = 0;
  // Sentences of one target are translated in the order given; `done` runs on the server's
  // loop, with none when the translation failed.
  virtual void translate(const std::string& target, std::string sentence, Done done) = 0;
};

}  // namespace ardeno::speech
