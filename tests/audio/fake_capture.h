#pragma once
// Test doubles of the capture layer: a hand-driven clock, a channel that records what it is
// sent, a stream that plays a scripted sequence of device passes, and a backend that hands
// out such streams.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/channel.h"
#include "audio/capture_backend.h"
#include "audio/monotonic_clock.h"

namespace ardeno::audio::testing {

class ManualClock final : public MonotonicClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return now_; }
  void advance(std::chrono::milliseconds by) { now_ += by; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

class RecordingChannel final : public ChannelSender {
 public:
  explicit RecordingChannel(bool accept = true) : accept_(accept) {}
  bool send_json(const nlohmann::ordered_json& message) override {
    std::lock_guard lock(mutex_);
    json_.push_back(message);
    changed_.notify_all();
    return accept_;
  }
  bool send_bytes(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    bytes_.emplace_back(bytes.begin(), bytes.end());
    changed_.notify_all();
    return accept_;
  }
  std::vector<nlohmann::ordered_json> json() const {
    std::lock_guard lock(mutex_);
    return json_;
  }
  std::vector<std::vector<std::uint8_t>> bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  // Waits (generously) until at least `count` byte messages have arrived.
  bool wait_for_bytes(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return bytes_.size() >= count; });
  }
  // Waits (generously) until `ready` holds for the JSON messages received so far.
  bool wait_for_json(const std::function<bool(const std::vector<nlohmann::ordered_json>&)>& ready,
                     std::chrono::seconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ready(json_); });
  }

 private:
  bool accept_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<nlohmann::ordered_json> json_;
  std::vector<std::vector<std::uint8_t>> bytes_;
};

struct FakePacket {
  std::vector<std::uint8_t> bytes;
  bool silent = false;
};

// One wake-up of the device: time passes, packets become ready, things happen.
struct DevicePass {
  std::chrono::milliseconds elapsed{20};
  std::vector<FakePacket> packets{};
  std::optional<Error> read_error{};     // from next_packet() once the packets are drained
  std::optional<Error> release_error{};  // from the first release_packet() of this pass
  bool request_stop = false;
  bool change_default = false;
};

// Plays its passes one per wait_for_data(). When the script runs out it either asks the
// loop to stop (so a scripted test always ends) or idles in real time (for threads).
class FakeStream final : public CaptureStream {
 public:
  enum class AfterScript { stop, idle };

  FakeStream(std::deque<DevicePass> script, ManualClock* clock, std::atomic<bool>* stop,
             AfterScript after = AfterScript::stop)
      : script_(std::move(script)), clock_(clock), stop_(stop), after_(after) {}
  ~FakeStream() override {
    if (destroyed_) destroyed_->store(true);
  }

  void wait_for_data(std::chrono::milliseconds timeout) override {
    ++waits_;
    if (script_.empty()) {
      if (after_ == AfterScript::idle) {
        std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(2)));
      } else if (stop_) {
        stop_->store(true);
      }
      return;
    }
    DevicePass pass = std::move(script_.front());
    script_.pop_front();
    if (clock_) clock_->advance(pass.elapsed);
    for (auto& packet : pass.packets) ready_.push_back(std::move(packet));
    read_error_ = std::move(pass.read_error);
    release_error_ = std::move(pass.release_error);
    if (pass.request_stop && stop_) stop_->store(true);
    if (pass.change_default) changed_.store(true);
  }

  Result<std::optional<Packet>> next_packet() override {
    if (ready_.empty()) {
      if (read_error_) return *std::exchange(read_error_, std::nullopt);
      return std::optional<Packet>{};
    }
    const FakePacket& p = ready_.front();
    return std::optional<Packet>{Packet{p.bytes, p.bytes.size(), p.silent}};
  }

  Result<Unit> release_packet() override {
    ready_.pop_front();
    if (release_error_) return *std::exchange(release_error_, std::nullopt);
    return Unit{};
  }

  bool default_device_changed() const override { return changed_.load(); }

  int waits() const { return waits_; }
  void notify_destroyed(std::atomic<bool>* flag) { destroyed_ = flag; }

 private:
  std::deque<DevicePass> script_;
  ManualClock* clock_;
  std::atomic<bool>* stop_;
  AfterScript after_;
  std::deque<FakePacket> ready_;
  std::optional<Error> read_error_;
  std::optional<Error> release_error_;
  std::atomic<bool> changed_{false};
  std::atomic<bool>* destroyed_ = nullptr;
  int waits_ = 0;
};

// Opens idle fake streams (or fails as told) and remembers what it was asked.
class FakeBackend final : public CaptureBackend {
 public:
  Result<OpenedStream> open(CaptureSource source, const StartOptions& options) override {
    {
      std::lock_guard lock(mutex_);
      opened_.push_back({source, options});
    }
    if (on_open) on_open();
    if (open_error) return *open_error;
    auto stream =
        std::make_unique<FakeStream>(std::deque<DevicePass>{}, nullptr, nullptr, FakeStream::AfterScript::idle);
    stream->notify_destroyed(&stream_destroyed);
    return OpenedStream{std::move(stream), "microphone", "Fake Mic", std::nullopt, Padding::none};
  }

  Result<std::vector<MicrophoneInfo>> list_microphones() override {
    if (list_error) return *list_error;
    return microphones;
  }

  std::vector<std::pair<CaptureSource, StartOptions>> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

  std::function<void()> on_open;
  std::optional<Error> open_error;
  std::optional<Error> list_error;
  std::vector<MicrophoneInfo> microphones;
  std::atomic<bool> stream_destroyed{false};

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<CaptureSource, StartOptions>> opened_;
};

}  // namespace ardeno::audio::testing
