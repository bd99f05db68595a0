// A PulseAudio context on its own threaded main loop.
#include "audio/pulse/pulse_connection.h"

#include <cstdlib>
#include <thread>
#include <utility>

namespace ardeno::audio::pulse {

namespace {

// Used both as the context's name and as its application-name property.
constexpr const char* kClientName = "Ardeno";
// The wording for a step that ran past kServerAnswerTimeout; connect_once pairs it with
// PA_ERR_TIMEOUT as the error code.
constexpr std::string_view kNoAnswer = "the sound server did not answer";
// How often a restarting server is looked for.
constexpr std::chrono::milliseconds kServerRetryInterval{200};

// The server's info structs may hold null strings; a null becomes "", so callers see a missing
// name and an empty one alike.
std::string text_or_empty(const char* text) { return text ? text : ""; }

// A source counts as present when it is opened (running or idle) or suspended; any other state
// does not. It counts as unplugged only when it has an active port that reports unavailable, so a
// port of unknown availability counts as plugged in.
SourceFacts facts_of(const pa_source_info& info) {
  SourceFacts facts;
  facts.name = text_or_empty(info.name);
  facts.description = text_or_empty(info.description);
  facts.index = info.index;
  facts.is_monitor = info.monitor_of_sink != PA_INVALID_INDEX;
  facts.unplugged = info.active_port && info.active_port->available == PA_PORT_AVAILABLE_NO;
  facts.present = PA_SOURCE_IS_OPENED(info.state) || info.state == PA_SOURCE_SUSPENDED;
  return facts;
}

// Collects the answers of a list query; `failed` marks an answer with an error.
template <typename Facts>
struct Collected {
  // Items already collected stay here even when a later answer failed; every caller checks
  // `failed` and rejects the whole list.
  std::vector<Facts> items;
  bool failed = false;
};

}  // namespace

// Only connect_once builds one, and only after both the loop and the context were created.
PulseConnection::PulseConnection(MainloopPtr mainloop, ContextPtr context)
    : mainloop_(std::move(mainloop)), context_(std::move(context)) {}

// Only a refused connection (no server listening) is tried again, every kServerRetryInterval until
// `give_up`. Any other error, including a timeout, returns at once. With the default of 0 ms there
// is exactly one try. With 1000 ms there are about five retries, but each try may itself block up
// to kServerAnswerTimeout, so the total can run longer.
Result<PulseConnection> PulseConnection::connect(std::chrono::milliseconds wait_for_server) {
  const auto give_up = std::chrono::steady_clock::now() + wait_for_server;
  for (;;) {
    auto connection = connect_once();
    if (connection || connection.error().code != PA_ERR_CONNECTIONREFUSED ||
        std::chrono::steady_clock::now() >= give_up)
      return connection;
    std::this_thread::sleep_for(kServerRetryInterval);
  }
}

Result<PulseConnection> PulseConnection::connect_once() {
  MainloopPtr mainloop(pa_mainloop_new());
  if (!mainloop) return make_error("create the sound server main loop: out of memory");
  ProplistPtr properties(pa_proplist_new());
  pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, kClientName);
  ContextPtr context(pa_context_new_with_proplist(pa_mainloop_get_api(mainloop.get()), kClientName, properties.get()));
  if (!context) return make_error("create the sound server context: out of memory");
  // Wrapped before connecting, so every early return below releases the context before its loop.
  PulseConnection connection(std::move(mainloop), std::move(context));

  // The desktop starts the sound server; a capture never spawns one of its own.
  if (pa_context_connect(connection.context(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return connection.error("connect to the sound server");
  // The connecting and authorizing states keep the loop running; the wait ends on READY or on a
  // failed or terminated state.
  const bool settled = connection.run_until([&] {
    const pa_context_state_t state = pa_context_get_state(connection.context());
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  // The timeout gets PA_ERR_TIMEOUT as its code, so connect does not retry it as it would a
  // refusal.
  if (!settled) return Error{"connect to the sound server: " + std::string(kNoAnswer), PA_ERR_TIMEOUT};
  // The context's error number tells why: PA_ERR_CONNECTIONREFUSED here is what makes connect try
  // again.
  if (pa_context_get_state(connection.context()) != PA_CONTEXT_READY)
    return connection.error("connect to the sound server");
  return connection;
}

// The deadline is fixed once, so kServerAnswerTimeout bounds the whole wait, not each round. If
// 4800 ms have gone, the next round waits at most 200 ms. A `done` that already holds returns true
// without touching the loop.
bool PulseConnection::run_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kServerAnswerTimeout;
  while (!done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remainder is rounded down to whole milliseconds, so less than 1 ms left counts as
    // expired.
    if (left.count() <= 0) return false;
    if (!iterate_once(left)) return false;
  }
  return true;
}

bool PulseConnection::connected() const { return pa_context_get_state(context()) == PA_CONTEXT_READY; }

// A null operation means the request could not be sent; the context's error number then holds the
// reason for error().
bool PulseConnection::complete(pa_operation* raw) {
  if (!raw) return false;
  OperationPtr operation(raw);
  const bool finished = run_until([&] { return pa_operation_get_state(operation.get()) != PA_OPERATION_RUNNING; });
  // Cancelling stops the callback from running later, which matters because callers pass pointers
  // to their own local variables.
  if (!finished) pa_operation_cancel(operation.get());
  // An operation that was cancelled, here or because the context failed, returns false.
  return pa_operation_get_state(operation.get()) == PA_OPERATION_DONE;
}

// Splitting the round into prepare, poll and dispatch lets the poll wait at most `timeout`. The
// wait is given to prepare in microseconds, so 5000 ms becomes 5,000,000.
bool PulseConnection::iterate_once(std::chrono::milliseconds timeout) {
  const auto timeout_us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  if (pa_mainloop_prepare(mainloop(), static_cast<int>(timeout_us)) < 0) return false;
  if (pa_mainloop_poll(mainloop()) < 0) return false;
  return pa_mainloop_dispatch(mainloop()) >= 0;
}

// The context keeps only its last error number, so this must come right after the failing call.
Error PulseConnection::error(std::string_view operation) const {
  const int number = pa_context_errno(context());
  return Error{std::string(operation) + ": " + pa_strerror(number), number};
}

Result<ServerFacts> PulseConnection::server_facts() {
  std::optional<ServerFacts> facts;
  // A failed query calls back with null info; `facts` then stays empty and the call fails.
  auto on_info = [](pa_context*, const pa_server_info* info, void* out) {
    if (!info) return;
    static_cast<std::optional<ServerFacts>*>(out)->emplace(
        ServerFacts{text_or_empty(info->default_sink_name), text_or_empty(info->default_source_name)});
  };
  if (!complete(pa_context_get_server_info(context(), on_info, &facts)) || !facts)
    return error("get the sound server's defaults");
  return *facts;
}

Result<SourceFacts> PulseConnection::source_facts(const std::string& name) {
  Collected<SourceFacts> found;
  auto on_info = [](pa_context*, const pa_source_info* info, int eol, void* out) {
    auto* collected = static_cast<Collected<SourceFacts>*>(out);
    if (eol < 0) collected->failed = true;
    if (info) collected->items.push_back(facts_of(*info));
  };
  // An empty list with no failure means no source has that name.
  if (!complete(pa_context_get_source_info_by_name(context(), name.c_str(), on_info, &found)) || found.failed ||
      found.items.empty())
    return error("get source \"" + name + "\"");
  return found.items.front();
}

Result<std::vector<SourceFacts>> PulseConnection::sources() {
  Collected<SourceFacts> found;
  auto on_info = [](pa_context*, const pa_source_info* info, int eol, void* out) {
    auto* collected = static_cast<Collected<SourceFacts>*>(out);
    if (eol < 0) collected->failed = true;
    if (info) collected->items.push_back(facts_of(*info));
  };
  if (!complete(pa_context_get_source_info_list(context(), on_info, &found)) || found.failed)
    return error("list sources");
  return std::move(found.items);
}

namespace {

// Shared by both sink_facts lookups, by name and by index.
void collect_sink(pa_context*, const pa_sink_info* info, int eol, void* out) {
  auto* collected = static_cast<Collected<SinkFacts>*>(out);
  if (eol < 0) collected->failed = true;
  if (info)
    collected->items.push_back(SinkFacts{text_or_empty(info->name), text_or_empty(info->description),
                                         text_or_empty(info->monitor_source_name), info->monitor_source});
}

std::string property(const pa_proplist* properties, const char* key) {
  return text_or_empty(pa_proplist_gets(properties, key));
}

PlaybackStream playback_of(const pa_sink_input_info& info) {
  PlaybackStream stream;
  stream.index = info.index;
  stream.sink = info.sink;
  stream.app_name = property(info.proplist, PA_PROP_APPLICATION_NAME);
  stream.binary = property(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
  stream.icon_name = property(info.proplist, PA_PROP_APPLICATION_ICON_NAME);
  const std::string pid = property(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
  // A missing process id gives 0, and so does one atoi cannot read, so 0 means unknown.
  stream.pid = pid.empty() ? 0 : std::atoi(pid.c_str());
  stream.corked = info.corked != 0;
  return stream;
}

}  // namespace

Result<SinkFacts> PulseConnection::sink_facts(const std::string& name) {
  Collected<SinkFacts> found;
  if (!complete(pa_context_get_sink_info_by_name(context(), name.c_str(), collect_sink, &found)) || found.failed ||
      found.items.empty())
    return error("get sink \"" + name + "\"");
  return found.items.front();
}

Result<SinkFacts> PulseConnection::sink_facts(std::uint32_t index) {
  Collected<SinkFacts> found;
  if (!complete(pa_context_get_sink_info_by_index(context(), index, collect_sink, &found)) || found.failed ||
      found.items.empty())
    return error("get sink #" + std::to_string(index));
  return found.items.front();
}

Result<std::vector<PlaybackStream>> PulseConnection::playback_streams() {
  Collected<PlaybackStream> found;
  auto on_info = [](pa_context*, const pa_sink_input_info* info, int eol, void* out) {
    auto* collected = static_cast<Collected<PlaybackStream>*>(out);
    if (eol < 0) collected->failed = true;
    if (info) collected->items.push_back(playback_of(*info));
  };
  if (!complete(pa_context_get_sink_input_info_list(context(), on_info, &found)) || found.failed)
    return error("list playback streams");
  return std::move(found.items);
}

Result<std::vector<LoadedModule>> PulseConnection::modules() {
  Collected<LoadedModule> found;
  auto on_info = [](pa_context*, const pa_module_info* info, int eol, void* out) {
    auto* collected = static_cast<Collected<LoadedModule>*>(out);
    if (eol < 0) collected->failed = true;
    if (info)
      collected->items.push_back(LoadedModule{info->index, text_or_empty(info->name), text_or_empty(info->argument)});
  };
  if (!complete(pa_context_get_module_info_list(context(), on_info, &found)) || found.failed)
    return error("list modules");
  return std::move(found.items);
}

Result<std::uint32_t> PulseConnection::load_module(const ModuleLoad& module) {
  // The callback reports PA_INVALID_INDEX when the server refuses, so that case and a cancelled
  // operation both fail here.
  std::uint32_t index = PA_INVALID_INDEX;
  auto on_loaded = [](pa_context*, std::uint32_t loaded, void* out) { *static_cast<std::uint32_t*>(out) = loaded; };
  if (!complete(pa_context_load_module(context(), module.name.c_str(), module.argument.c_str(), on_loaded, &index)) ||
      index == PA_INVALID_INDEX)
    return error("load " + module.name);
  return index;
}

bool PulseConnection::unload_module(std::uint32_t index) {
  // It starts at 0, so a timeout or a cancelled operation reads as failure.
  int succeeded = 0;
  auto on_done = [](pa_context*, int success, void* out) { *static_cast<int*>(out) = success; };
  return complete(pa_context_unload_module(context(), index, on_done, &succeeded)) && succeeded;
}

// A later match replaces an earlier one, so if the module made several playback streams the last
// one listed is set. The callback ignores the end-of-list flag, so a failed listing shows only as
// no stream found. The volume must have as many channels as the stream has. Every channel gets the
// same software volume, so a gain of 0 dB sets the normal volume.
bool PulseConnection::set_module_playback_volume(std::uint32_t module, double gain_db) {
  struct Found {
    std::uint32_t module;
    std::optional<std::pair<std::uint32_t, std::uint8_t>> stream;  // index, channels
  } found{module, std::nullopt};
  auto on_info = [](pa_context*, const pa_sink_input_info* info, int, void* out) {
    auto* wanted = static_cast<Found*>(out);
    if (info && info->owner_module == wanted->module) wanted->stream.emplace(info->index, info->channel_map.channels);
  };
  if (!complete(pa_context_get_sink_input_info_list(context(), on_info, &found)) || !found.stream) return false;
  pa_cvolume volume;
  pa_cvolume_set(&volume, found.stream->second, pa_sw_volume_from_dB(gain_db));
  int succeeded = 0;
  auto on_done = [](pa_context*, int success, void* out) { *static_cast<int*>(out) = success; };
  return complete(pa_context_set_sink_input_volume(context(), found.stream->first, &volume, on_done, &succeeded)) &&
         succeeded;
}

}  // namespace ardeno::audio::pulse
