// The capture table: insertions and removals under one short lock, joins outside it.
#include "audio/audio_state.h"

#include <utility>
#include <vector>

namespace ardeno::audio {

namespace {

void stop_and_join(CaptureEntry& entry) {
  entry.stop->store(true);
  if (!entry.worker.joinable()) return;
  // The worker owns everything it uses; left alone, it ends once its blocked step gives up.
  if (entry.finished.valid() && entry.finished.wait_for(AudioState::kStopWait) != std::future_status::ready) {
    entry.worker.detach();
    return;
  }
  entry.worker.join();
}

}  // namespace

AudioState::~AudioState() {
  std::map<std::uint32_t, CaptureEntry> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(captures_);
  }
  for (auto& [id, entry] : left) entry.stop->store(true);
  for (auto& [id, entry] : left) stop_and_join(entry);
}

std::uint32_t AudioState::next_id() { return counter_.fetch_add(1) + 1; }

void AudioState::insert(std::uint32_t id, CaptureEntry entry) {
  std::lock_guard lock(mutex_);
  captures_.insert_or_assign(id, std::move(entry));
}

std::optional<CaptureEntry> AudioState::remove(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = captures_.find(id);
  if (it == captures_.end()) return std::nullopt;
  CaptureEntry entry = std::move(it->second);
  captures_.erase(it);
  return entry;
}

void AudioState::stop(std::uint32_t id) {
  auto entry = remove(id);
  if (entry) stop_and_join(*entry);
}

}  // namespace ardeno::audio
