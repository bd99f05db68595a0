// The real engine killed, and its port taken by another program before the program starts it
// again: nothing of the program's (no secret, no key request, no connection at all) reaches that
// other program, and the page's key request is answered with the reason instead.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <future>
#include <nlohmann/json.hpp>

#include "app/unique_fd.h"
#include "engine_host/engine_process.h"
#include "net/local_engine_fetch.h"

namespace ardeno::engine_host {
namespace {

using namespace std::chrono_literals;

void run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds at_most) {
  const auto until = std::chrono::steady_clock::now() + at_most;
  while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(5000);
}

// A key request as the page's fetch makes it: on a worker thread, while the main loop runs.
HttpResponse ask_for_a_key(int port, LocalEngineLink& link) {
  HttpRequest request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/session-key";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = R"({"lane":"caption","client_build":500,"edition":"linux","scene":"room","client_version":"0.5.0"})";
  auto asking = std::async(std::launch::async, [&] { return fetch_from_local_engine(request, link); });
  run_loop_until([&] { return asking.wait_for(0ms) == std::future_status::ready; }, 30000ms);
  auto response = asking.get();
  EXPECT_TRUE(response.ok()) << (response.ok() ? "" : response.error().text);
  return response.ok() ? response.value() : HttpResponse{};
}

// Another program's listener on 127.0.0.1:port, bound as soon as the port is free.
UniqueFd take_port(int port) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until) {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int yes = 1;
    setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener.get(), 16) == 0)
      return listener;
    std::this_thread::sleep_for(5ms);
  }
  return UniqueFd();
}

TEST(EnginePortTest, AfterACrashAProgramHoldingThePortGetsNoConnectionAndThePageLearnsWhy) {
  auto started = EngineProcess::start(
      EngineOptions{.executable = ARDENO_SPEECH_EXECUTABLE, .page_origin = "ardeno-ui://app"}, 20s);
  ASSERT_TRUE(started.ok()) << started.error().text;
  auto& engine = *started.value();
  const int port = engine.ready().port;
  const auto granted = ask_for_a_key(port, *engine.gate());
  ASSERT_EQ(granted.status, 200) << granted.body;
  EXPECT_TRUE(nlohmann::json::parse(granted.body).contains("api_key"));

  ::kill(engine.pid(), SIGKILL);
  const auto squatter = take_port(port);
  ASSERT_TRUE(squatter) << "the port never came free";
  run_loop_until([&] { return engine.gate()->state() == EngineGate::State::failed; }, 20000ms);
  ASSERT_EQ(engine.gate()->state(), EngineGate::State::failed);

  for (int request = 0; request < 2; ++request) {
    const auto refused = ask_for_a_key(port, *engine.gate());
    EXPECT_EQ(refused.status, 503);
    const auto body = nlohmann::json::parse(refused.body, nullptr, false);
    EXPECT_EQ(body.value("code", ""), "engine_unavailable");
    EXPECT_NE(body.value("message", "").find("Another program is using 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << refused.body;
  }
  pollfd pending{squatter.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&pending, 1, 0), 0) << "a connection reached the program that took the port";
}

}  // namespace
}  // namespace ardeno::engine_host
