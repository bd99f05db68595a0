// "Ardeno voice": the virtual microphone's modules, its playback stream and its feeding loop.
#include "audio/pulse/pulse_voice.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <utility>

#include "audio/pulse/pulse_backend.h"
#include "audio/thread_name.h"

namespace ardeno::audio {

std::shared_ptr<VoiceBackend> make_pulse_voice_backend() {
  // Each device's modules are marked with this process's id, and runs_ardeno tells a live owner's
  // modules from leftovers.
  return std::make_shared<pulse::PulseVoiceBackend>(static_cast<int>(::getpid()), pulse::runs_ardeno);
}

namespace pulse {

namespace {

constexpr pa_sample_spec kVoiceFormat{PA_SAMPLE_S16LE, kVoiceSampleRate, 1};
// Mono 16-bit samples take two bytes each, so one millisecond at kVoiceSampleRate is the rate
// times two over 1000 bytes; kTargetBytes is 100 of those.
constexpr std::uint32_t kBytesPerMillisecond = kVoiceSampleRate * 2 / 1000;
// What the server holds ahead: enough to ride out a busy moment, short enough that a flush
// silences the voice at once.
constexpr std::uint32_t kTargetBytes = 100 * kBytesPerMillisecond;
// New samples wake the loop at once; otherwise it looks at the stream this often.
constexpr std::chrono::milliseconds kTurn{50};
// A server that makes a module's streams after loading it (PipeWire's) has them within this.
constexpr std::chrono::milliseconds kOwnVoiceStreamWait{1000};
constexpr std::chrono::milliseconds kOwnVoiceStreamPoll{50};

// Keeps the server's text and replaces the code with the VoiceFailure kind, which the page reads.
Error voice_error(VoiceFailure kind, Error error) { return Error{std::move(error.text), static_cast<int>(kind)}; }

// Maps a libpulse error code from a failed module load to the kind the page explains; anything
// unlisted counts as a plain failure.
VoiceFailure load_failure(int pulse_error) {
  switch (pulse_error) {
    case PA_ERR_ACCESS:
      return VoiceFailure::permission;
    case PA_ERR_NOENTITY:
    case PA_ERR_MODINITFAILED:
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_NOTIMPLEMENTED:
      return VoiceFailure::unsupported;
    default:
      return VoiceFailure::failed;
  }
}

// Creates the playback stream with a media name, connects it to the null sink and runs the
// connection's loop until the stream is ready or has failed.
Result<StreamPtr> open_playback(PulseConnection& connection) {
  const std::string operation = "play into \"" + std::string(kVoiceSinkName) + "\"";
  ProplistPtr properties(pa_proplist_new());
  pa_proplist_sets(properties.get(), PA_PROP_MEDIA_NAME, std::string(kVoiceDescription).c_str());
  StreamPtr stream(pa_stream_new_with_proplist(connection.context(), std::string(kVoiceDescription).c_str(),
                                               &kVoiceFormat, nullptr, properties.get()));
  if (!stream) return connection.error(operation);
  pa_buffer_attr buffer{};
  buffer.tlength = kTargetBytes;
  // Setting these to -1 lets the server choose them; only the target length is fixed.
  buffer.maxlength = buffer.prebuf = buffer.minreq = buffer.fragsize = static_cast<std::uint32_t>(-1);
  // Never moved to the speakers by the server's policy: the voice is for the call alone.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_playback(stream.get(), std::string(kVoiceSinkName).c_str(), &buffer, flags, nullptr, nullptr) <
      0)
    return connection.error(operation);
  // The loop stops on ready or on any bad state; a false result from run_until is taken as the
  // server never answering.
  const bool settled = connection.run_until([&] {
    const pa_stream_state_t state = pa_stream_get_state(stream.get());
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
  });
  if (!settled) return make_error(operation + ": the sound server did not answer");
  // The stream settled in a failed or terminated state, so the connection's own error text
  // explains why.
  if (pa_stream_get_state(stream.get()) != PA_STREAM_READY) return connection.error(operation);
  return stream;
}

}  // namespace

bool runs_ardeno(int pid) {
  // A process that does not exist leaves the file unopened, getline fails and the answer is false.
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  return std::getline(comm, name) && name == "ardeno";
}

PulseVoiceBackend::PulseVoiceBackend(int self_pid, OwnerAlive owner_alive)
    : self_pid_(self_pid), owner_alive_(std::move(owner_alive)) {}

void PulseVoiceBackend::remove_leftovers() {
  auto connection = PulseConnection::connect();
  if (connection) remove_leftovers(connection.value());
}

// Leftovers are unloaded before the holder is looked for; when the module list cannot be read
// nothing is removed and no holder is reported, so open goes ahead.
std::optional<int> PulseVoiceBackend::remove_leftovers(PulseConnection& connection) const {
  auto modules = connection.modules();
  if (!modules) return std::nullopt;
  for (const auto index : voice_leftovers(modules.value(), self_pid_, owner_alive_)) connection.unload_module(index);
  return voice_holder(modules.value(), self_pid_, owner_alive_);
}

Result<std::unique_ptr<VoiceDevice>> PulseVoiceBackend::open(VoiceEvents events) {
  auto connection = PulseConnection::connect();
  if (!connection) return voice_error(VoiceFailure::no_server, connection.error());
  // A crashed copy's devices hold the names; a running copy's keep them.
  if (const auto holder = remove_leftovers(connection.value()))
    return Error{"\"" + std::string(kVoiceSourceName) + "\" is held by another running copy (process " +
                     std::to_string(*holder) + ")",
                 static_cast<int>(VoiceFailure::failed)};

  std::vector<std::uint32_t> loaded;
  // Unloads in reverse load order, so the source goes before the sink.
  auto unload_all = [&] {
    for (auto index = loaded.rbegin(); index != loaded.rend(); ++index) connection.value().unload_module(*index);
  };
  // The sink is loaded first; a failure on either unloads what already loaded and returns the
  // mapped kind.
  for (const auto& module : {voice_sink_module(self_pid_), voice_source_module(self_pid_)}) {
    auto index = connection.value().load_module(module);
    if (!index) {
      unload_all();
      return voice_error(load_failure(index.error().code), index.error());
    }
    loaded.push_back(index.value());
  }
  auto stream = open_playback(connection.value());
  if (!stream) {
    unload_all();
    return voice_error(VoiceFailure::failed, stream.error());
  }
  // The connection moves into the device, whose thread then owns it.
  return std::unique_ptr<VoiceDevice>(std::make_unique<PulseVoiceDevice>(
      std::move(connection.value()), std::move(loaded), std::move(stream.value()), std::move(events)));
}

Result<std::unique_ptr<OwnVoice>> PulseVoiceBackend::mix_own_voice(const std::optional<std::string>& microphone_id) {
  auto connection = PulseConnection::connect();
  if (!connection) return voice_error(VoiceFailure::no_server, connection.error());
  // The same microphone the lane records, so the call hears what is captioned.
  auto microphone = choose_microphone(connection.value(), microphone_id);
  if (!microphone) return Error{microphone.error().text, static_cast<int>(VoiceFailure::microphone)};
  auto load = own_voice_module(microphone.value().source.name, self_pid_);
  if (!load) return Error{load.error().text, static_cast<int>(VoiceFailure::microphone)};
  auto index = connection.value().load_module(load.value());
  if (!index) return voice_error(load_failure(index.error().code), index.error());

  // Never at full level: if it cannot be lowered it does not stay.
  const auto give_up = std::chrono::steady_clock::now() + kOwnVoiceStreamWait;
  // On PipeWire the loopback's streams appear some time after loading, so setting the volume fails
  // at first; it is retried every 50 ms for up to one second before the module is unloaded again.
  while (!connection.value().set_module_playback_volume(index.value(), kOwnVoiceGainDb)) {
    if (std::chrono::steady_clock::now() >= give_up) {
      connection.value().unload_module(index.value());
      return Error{"lower my own voice in \"" + std::string(kVoiceSinkName) + "\": the sound server did not let it",
                   static_cast<int>(VoiceFailure::failed)};
    }
    std::this_thread::sleep_for(kOwnVoiceStreamPoll);
  }
  return std::unique_ptr<OwnVoice>(std::make_unique<PulseOwnVoice>(std::move(connection.value()), index.value()));
}

// thread_ is declared last, so run starts only after every other member is built.
PulseVoiceDevice::PulseVoiceDevice(PulseConnection&& connection, std::vector<std::uint32_t> modules, StreamPtr stream,
                                   VoiceEvents events)
    : connection_(std::move(connection)),
      modules_(std::move(modules)),
      stream_(std::move(stream)),
      events_(std::move(events)),
      thread_([this] { run(); }) {}

PulseVoiceDevice::~PulseVoiceDevice() {
  // The wakeup makes a blocked iterate_once return so the loop sees the stop flag; join waits for
  // run, which unloads the stream and modules.
  stop_.store(true);
  pa_mainloop_wakeup(connection_.mainloop());
  if (thread_.joinable()) thread_.join();
}

void PulseVoiceDevice::play(std::vector<std::int16_t> samples, std::uint64_t seq) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Chunk{std::move(samples), 0, seq});
  }
  // Waking after the lock is released lets the loop write the new samples without waiting for its
  // next turn.
  pa_mainloop_wakeup(connection_.mainloop());
}

void PulseVoiceDevice::flush(std::uint64_t seq) {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    // A second flush before the loop acts replaces the first seq; only the latest is reported
    // drained.
    flush_to_ = seq;
  }
  pa_mainloop_wakeup(connection_.mainloop());
}

void PulseVoiceDevice::run() {
  set_current_thread_name("audio-voice");
  while (!stop_.load()) {
    // Each turn feeds the stream, then waits up to kTurn for server events or a wakeup; a stop
    // ends the loop with no ended event, any failure reports ended once.
    if (feed() && connection_.iterate_once(kTurn)) continue;
    const Error error = connection_.error("play into \"" + std::string(kVoiceSinkName) + "\"");
    events_.ended(connection_.connected() ? error.text : "the sound server went away: " + error.text);
    break;
  }
  // Reached on both stop and failure, so the modules are unloaded on the device's own thread.
  unload();
}

bool PulseVoiceDevice::feed() {
  if (!connection_.connected() || pa_stream_get_state(stream_.get()) != PA_STREAM_READY) return false;

  std::unique_lock lock(mutex_);
  // A pending flush is handled first, outside the lock, since it calls the server and an event
  // handler.
  if (const auto flushed = std::exchange(flush_to_, std::nullopt)) {
    lock.unlock();
    // The temporary drops its reference at once; the flush is not waited for.
    OperationPtr(pa_stream_flush(stream_.get(), nullptr, nullptr));
    // Any running drain is forgotten, and written_ and reported_ jump to the flushed seq so only
    // later seqs can be reported drained.
    drain_.reset();
    written_ = reported_ = *flushed;
    events_.drained(*flushed);
    lock.lock();
  }
  std::size_t writable = pa_stream_writable_size(stream_.get());
  // libpulse returns -1 here on error, which ends the loop like a failed stream.
  if (writable == static_cast<std::size_t>(-1)) return false;
  while (!queue_.empty() && writable >= sizeof(std::int16_t)) {
    Chunk& chunk = queue_.front();
    // Example: 1001 writable bytes allow 500 samples; a chunk of 800 with none played gets 500,
    // leaving 1 byte, so the loop stops and the other 300 go on a later turn.
    const std::size_t count = std::min(writable / sizeof(std::int16_t), chunk.samples.size() - chunk.played);
    if (count > 0 && pa_stream_write(stream_.get(), chunk.samples.data() + chunk.played, count * sizeof(std::int16_t),
                                     nullptr, 0, PA_SEEK_RELATIVE) < 0)
      return false;
    chunk.played += count;
    writable -= count * sizeof(std::int16_t);
    if (chunk.played == chunk.samples.size()) {
      // written_ advances only when a chunk is written whole, so a half-written chunk is never
      // reported drained.
      written_ = chunk.seq;
      queue_.pop_front();
    }
  }
  const bool queued = !queue_.empty();
  lock.unlock();

  // Drained is reported once the server has played everything written up to a seq.
  if (drain_ && pa_operation_get_state(drain_.get()) != PA_OPERATION_RUNNING) {
    const bool done = pa_operation_get_state(drain_.get()) == PA_OPERATION_DONE;
    drain_.reset();
    if (done && draining_ > reported_) {
      reported_ = draining_;
      events_.drained(draining_);
    }
  }
  // A drain starts only when nothing is queued and none is running, covering everything written so
  // far; samples written later wait for the next drain.
  if (!drain_ && !queued && written_ > reported_) {
    draining_ = written_;
    drain_.reset(pa_stream_drain(stream_.get(), nullptr, nullptr));
  }
  return true;
}

void PulseVoiceDevice::unload() {
  // The drain operation and the stream go before the modules, so the sink is not removed under a
  // connected stream; with the connection gone the modules are left to remove_leftovers.
  drain_.reset();
  stream_.reset();
  if (!connection_.connected()) return;
  for (auto index = modules_.rbegin(); index != modules_.rend(); ++index) connection_.unload_module(*index);
}

}  // namespace pulse
}  // namespace ardeno::audio
