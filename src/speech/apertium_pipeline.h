#pragma once
// One Apertium translation direction kept running in null-flush mode: a sentence in, its
// translation out, without restarting the pipeline.

#include <atomic>
#include <chrono>
#include <string>

#include "app/posix/piped_child.h"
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
  // Any chain of Apertium programs in null-flush mode, as a shell command.
  static Result<ApertiumPipeline> start_command(const std::string& command);

  // Blocks until the translation has come back, at most `limit`; fails when the pipeline has
  // died or did not answer in time (error code ETIMEDOUT), or `abandon` was set meanwhile, after
  // which it must not be used again.
  Result<std::string> translate(const std::string& sentence, std::chrono::milliseconds limit,
                                const std::atomic<bool>* abandon = nullptr);

 private:
  explicit ApertiumPipeline(PipedChild child) : child_(std::move(child)) {}

  // Its pipes close before the process group is ended.
  PipedChild child_;
};

}  // namespace ardeno::speech
