#pragma once
// One Apertium translation direction kept running in null-flush mode: a sentence in, its
// translation out, without restarting the pipeline.

#include <sys/types.h>

#include <optional>
#include <string>

#include "app/result.h"

namespace ardeno::speech {

// Apertium's stream format reserves these characters; they are escaped going in.
std::string apertium_escape(const std::string& text);
// Removes the stream format's escapes and superblanks from a pipeline's output.
std::string apertium_unescape(const std::string& text);

class ApertiumPipeline {
 public:
  // `mode_file` is a pair's .mode file (e.g. /usr/share/apertium/modes/eng-spa.mode).
  static Result<ApertiumPipeline> start(const std::string& mode_file);
  ApertiumPipeline(ApertiumPipeline&& other) noexcept;
  ApertiumPipeline& operator=(ApertiumPipeline&& other) noexcept;
  ApertiumPipeline(const ApertiumPipeline&) = delete;
  ApertiumPipeline& operator=(const ApertiumPipeline&) = delete;
  ~ApertiumPipeline();

  // Blocks until the translation has come back; fails when the pipeline has died.
  Result<std::string> translate(const std::string& sentence);

 private:
  ApertiumPipeline(pid_t pid, int to_pipeline, int from_pipeline);
  void stop();

  pid_t pid_ = -1;
  int to_pipeline_ = -1;
  int from_pipeline_ = -1;
};

}  // namespace ardeno::speech
