// Host CPU time of live captures against a private PulseAudio daemon, printed per hour of
// captured audio and against the budget of 0.5 % of one core per capture. Run on request:
//   capture_bench [seconds per scenario, default 30]

#include <sys/resource.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "audio/audio_commands.h"
#include "audio/pulse/pulse_backend.h"
#include "pulse_daemon.h"

namespace {

using namespace ardeno;
using namespace ardeno::audio;
using json = nlohmann::ordered_json;

// 0.5 % as a fraction of one core, compared directly with share_per_capture.
constexpr double kBudgetShareOfCore = 0.005;

// Counts what a capture sends and drops it, so that only the capture's own work is measured.
class CountingChannel final : public ChannelSender {
 public:
  // Counters are atomic because capture workers send from their own threads while the main thread
  // reads them. The channel reports every message as accepted.
  bool send_json(const json&) override {
    events_ += 1;
    return true;
  }
  std::size_t events() const { return events_.load(); }
  bool send_bytes(std::span<const std::uint8_t> bytes) override {
    bytes_ += bytes.size();
    return true;
  }
  std::size_t bytes() const { return bytes_.load(); }

 private:
  std::atomic<std::size_t> bytes_{0};
  std::atomic<std::size_t> events_{0};
};

// User plus system CPU time of the whole process, which includes every capture worker thread.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Reads the daemon's utime and stime (fields 14 and 15) from /proc/<pid>/stat. Parsing starts
// after the last ')' because the command name in field 2 may contain spaces or parentheses. The +2
// skips ") " so field 3 comes first, and eleven skips reach field 14. Clock ticks are converted to
// seconds with _SC_CLK_TCK.
double daemon_cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3..13
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Starts one capture per source on a fresh table and state, waits until each has sent its first
// event, and then measures CPU and wall time across a fixed sleep before stopping them all. Source
// i uses channel 2i for PCM and 2i+1 for events, which is why this resolver indexes from zero.
void run_scenario(const char* label, const std::vector<const char*>& sources, double seconds,
                  const testing::PulseDaemon& daemon) {
  CommandTable table;
  auto state = std::make_shared<AudioState>();
  register_audio_commands(table, state, make_pulse_backend());
  std::vector<std::shared_ptr<CountingChannel>> channels;
  for (std::size_t i = 0; i < sources.size() * 2; ++i) channels.push_back(std::make_shared<CountingChannel>());
  auto resolve = [&](std::uint32_t id) -> ChannelPtr { return id < channels.size() ? channels[id] : nullptr; };

  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const auto pcm = static_cast<std::uint32_t>(2 * i);
    Invocation start("audio_start",
                     {{"source", sources[i]},
                      {"options", json::object()},
                      {"pcm", {{"__channel", pcm}}},
                      {"events", {{"__channel", pcm + 1}}}},
                     resolve);
    // The returned capture id is kept for the stop loop at the end.
    ids.push_back(table.find("audio_start")->run(start).value().get<std::uint32_t>());
  }
  // Steady state only: connecting and opening happen once per capture, not per hour.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    while (channels[2 * i + 1]->events() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // PCM byte baselines are taken together with the CPU readings, so only audio from the measured
  // interval counts.
  std::vector<std::size_t> bytes_before;
  for (std::size_t i = 0; i < sources.size(); ++i) bytes_before.push_back(channels[2 * i]->bytes());
  const double host_before = process_cpu_seconds();
  const double daemon_before = daemon_cpu_seconds(daemon.pid());
  const auto wall_before = std::chrono::steady_clock::now();

  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));

  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const double host = process_cpu_seconds() - host_before;
  const double daemon_cpu = daemon_cpu_seconds(daemon.pid()) - daemon_before;
  double audio_seconds = 0;
  for (std::size_t i = 0; i < sources.size(); ++i)
    audio_seconds += (channels[2 * i]->bytes() - bytes_before[i]) / 32000.0;
  for (auto id : ids) table.find("audio_stop")->run(Invocation("audio_stop", {{"id", id}}, resolve));
  const double captures = static_cast<double>(sources.size());
  // CPU seconds per wall second, per capture. For example, 0.3 s of CPU over 30 s with two
  // captures gives 0.005, exactly the budget.
  const double share_per_capture = host / wall / captures;
  std::printf("%-28s %6.1f s wall, %6.1f s audio captured\n", label, wall, audio_seconds);
  std::printf("  host CPU: %.3f s = %.2f s per hour of captured audio; %.3f %% of one core per capture\n", host,
              audio_seconds > 0 ? host / audio_seconds * 3600 : 0.0, share_per_capture * 100);
  std::printf("  budget 0.5 %% of one core per capture: %.2fx of budget (%s)\n", share_per_capture / kBudgetShareOfCore,
              share_per_capture <= kBudgetShareOfCore ? "within" : "OVER");
  std::printf("  sound server (for reference, not the host's): %.3f s CPU\n", daemon_cpu);
}

}  // namespace

int main(int argc, char** argv) {
  // atof yields 0 for a non-numeric argument, which makes each measurement zero seconds long.
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  // A sine source as the microphone and a null sink whose monitor always runs: both deliver
  // audio at the real rate without a feeder in this process.
  testing::PulseDaemon daemon({
      "load-module module-null-sink sink_name=speakers",
      "load-module module-sine-source source_name=microphone rate=48000 frequency=440",
      "set-default-source microphone",
      "set-default-sink speakers",
  });
  // Without a daemon there is nothing to measure, so its log is printed and the program exits with
  // 1.
  if (!daemon.running()) {
    std::fprintf(stderr, "the private PulseAudio daemon did not start:\n%s\n", daemon.log().c_str());
    return 1;
  }
  run_scenario("one capture (microphone)", {"microphone"}, seconds, daemon);
  run_scenario("one capture (system)", {"system"}, seconds, daemon);
  run_scenario("two at once (mic + system)", {"microphone", "system"}, seconds, daemon);
  return 0;
}
