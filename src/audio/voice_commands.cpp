// The virtual microphone's commands: one device at a time, bound to the page that opened it.
#include "audio/voice_commands.h"

#include <array>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "audio/thread_name.h"

namespace ardeno::audio {

namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kFailureNames[] = {"failed", "permission", "unsupported", "no_server", "microphone"};

std::string_view failure_name(int code) {
  return code >= 0 && code < static_cast<int>(std::size(kFailureNames)) ? kFailureNames[code] : kFailureNames[0];
}

json failure_answer(const Error& error) { return json{{"failure", failure_name(error.code)}, {"detail", error.text}}; }

// The open device, my own voice in it, and the removal of leftovers started with the program.
class VoiceDevices {
 public:
  explicit VoiceDevices(std::shared_ptr<VoiceBackend> backend)
      : backend_(std::move(backend)), sweeper_([backend = backend_] {
          set_current_thread_name("audio-voice-gc");
          backend->remove_leftovers();
        }) {}
  VoiceDevices(const VoiceDevices&) = delete;
  VoiceDevices& operator=(const VoiceDevices&) = delete;
  // The device goes with the program.
  ~VoiceDevices() {
    if (sweeper_.joinable()) sweeper_.join();
    close_any();
  }

  Result<json> open(ChannelPtr events) {
    close_any();
    auto device = backend_->open(VoiceEvents{
        .drained =
            [events](std::uint64_t seq) {
              events->send_json({{"kind", "drained"}, {"seq", seq}});
            },
        .ended =
            [events](std::string detail) {
              events->send_json({{"kind", "ended"}, {"detail", detail}});
            },
    });
    if (!device) return failure_answer(device.error());
    std::unique_ptr<VoiceDevice> replaced;
    std::uint32_t id = 0;
    {
      std::lock_guard lock(mutex_);
      replaced = std::exchange(device_, std::move(device.value()));
      id = ++counter_;
      id_ = id;
    }
    return json{{"id", id}};
  }

  template <typename Use>
  void with(std::uint32_t id, Use use) {
    std::lock_guard lock(mutex_);
    if (device_ && id_ == id) use(*device_);
  }

  // My own voice into device `id` from `microphone_id`'s microphone, replacing what came from
  // before; nothing (without `on`) takes it out.
  Result<json> own_voice(std::uint32_t id, bool on, const std::optional<std::string>& microphone_id) {
    std::lock_guard own_lock(own_mutex_);
    if (!is_open(id)) return failure_answer(make_error("\"Ardeno voice\" is not open"));
    own_.reset();
    if (!on) return json(nullptr);
    auto mixed = backend_->mix_own_voice(microphone_id);
    if (!mixed) return failure_answer(mixed.error());
    // Closing waits for this: the device is still the one it was mixed into.
    own_ = std::move(mixed.value());
    return json::object();
  }

  // Removing blocks on the sound server: never under the device lock. My own voice goes first,
  // while the sink it plays into still exists.
  void close(std::uint32_t id) {
    std::lock_guard own_lock(own_mutex_);
    if (!is_open(id)) return;
    own_.reset();
    std::unique_ptr<VoiceDevice> closing;
    {
      std::lock_guard lock(mutex_);
      if (id_ != id) return;
      closing = std::move(device_);
    }
  }

 private:
  bool is_open(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    return device_ && id_ == id;
  }

  void close_any() {
    std::lock_guard own_lock(own_mutex_);
    own_.reset();
    std::unique_ptr<VoiceDevice> closing;  // declared first: removed once the lock is let go
    std::lock_guard lock(mutex_);
    closing = std::move(device_);
  }

  std::shared_ptr<VoiceBackend> backend_;
  std::mutex mutex_;
  std::unique_ptr<VoiceDevice> device_;
  std::uint32_t id_ = 0;
  std::uint32_t counter_ = 0;
  std::mutex own_mutex_;  // taken before `mutex_`; held while my own voice is mixed or taken out
  std::unique_ptr<OwnVoice> own_;
  std::thread sweeper_;  // last: starts once everything it uses exists
};

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::vector<std::int16_t>> decode_voice_samples(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    std::array<int, 4> digits{};
    int padding = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text[at + i];
      // Padding only at the very end, and never more than two.
      if (c == '=' && at + 4 == text.size() && i >= 2) {
        ++padding;
        continue;
      }
      if (padding > 0 || (digits[i] = base64_value(c)) < 0) return std::nullopt;
    }
    const std::uint32_t group = (digits[0] << 18) | (digits[1] << 12) | (digits[2] << 6) | digits[3];
    bytes += static_cast<char>(group >> 16);
    if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xff);
    if (padding < 1) bytes += static_cast<char>(group & 0xff);
  }
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                           (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  return samples;
}

void register_voice_commands(ardeno::CommandTable& table, std::shared_ptr<VoiceBackend> backend) {
  auto devices = std::make_shared<VoiceDevices>(std::move(backend));
  table.add("voice_open", CommandThread::worker, [devices](const Invocation& call) -> Result<json> {
    auto events = call.channel_arg("events");
    if (!events) return events.error();
    auto opened = devices->open(events.value());
    if (opened && opened.value().contains("id")) {
      call.page().on_end([weak = std::weak_ptr<VoiceDevices>(devices), id = opened.value()["id"].get<std::uint32_t>()] {
        if (auto alive = weak.lock()) alive->close(id);
      });
    }
    return opened;
  });
  table.add("voice_play", CommandThread::main, [devices](const Invocation& call) -> Result<json> {
    auto id = call.u32_arg("id");
    if (!id) return id.error();
    auto seq = call.u32_arg("seq");
    if (!seq) return seq.error();
    auto pcm = call.string_arg("pcm");
    if (!pcm) return pcm.error();
    auto samples = decode_voice_samples(pcm.value());
    if (!samples) return call.argument_error("pcm", "not base64 of 16-bit samples");
    devices->with(id.value(), [&](VoiceDevice& device) { device.play(std::move(*samples), seq.value()); });
    return json(nullptr);
  });
  table.add("voice_flush", CommandThread::main, [devices](const Invocation& call) -> Result<json> {
    auto id = call.u32_arg("id");
    if (!id) return id.error();
    auto seq = call.u32_arg("seq");
    if (!seq) return seq.error();
    devices->with(id.value(), [&](VoiceDevice& device) { device.flush(seq.value()); });
    return json(nullptr);
  });
  table.add("voice_own_voice", CommandThread::worker, [devices](const Invocation& call) -> Result<json> {
    auto id = call.u32_arg("id");
    if (!id) return id.error();
    auto on = call.bool_arg("on");
    if (!on) return on.error();
    auto microphone = call.optional_string_arg("microphoneId");
    if (!microphone) return microphone.error();
    return devices->own_voice(id.value(), on.value(), microphone.value());
  });
  table.add("voice_close", CommandThread::worker, [devices](const Invocation& call) -> Result<json> {
    auto id = call.u32_arg("id");
    if (!id) return id.error();
    devices->close(id.value());
    return json(nullptr);
  });
}

}  // namespace ardeno::audio
