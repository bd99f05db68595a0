// The page's HTTP fetch against a real server on loopback that accepts and never answers.
#include "net/http_command.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace ardeno {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// Accepts connections and reads what they send, answering nothing until it is destroyed.
class SilentServer {
 public:
  // Binds port 0 on loopback so the kernel chooses one, then reads it back with getsockname. If
  // binding or listening fails, port_ stays 0, which the test asserts against.
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 4) != 0) return;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Accepts a single connection and reads until end of file or an error, never writing, so the
    // client connects and sends but never gets a byte back.
    thread_ = std::thread([this] {
      connection_ = ::accept(listener_, nullptr, nullptr);
      if (connection_ < 0) return;
      char buffer[4096];
      while (::read(connection_, buffer, sizeof buffer) > 0) {
      }
    });
  }
  // Shutting down the listener makes a blocked accept return, and shutting down the connection
  // ends the read loop, so join does not hang. The descriptors are closed only after the thread
  // has finished with them.
  ~SilentServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    if (connection_ >= 0) ::close(connection_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  // Atomic because the thread stores the accepted descriptor while the destructor may read it from
  // the test's thread.
  std::atomic<int> connection_{-1};
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpCommandTest, AKeyServiceThatNeverAnswersFailsTheRequestAtTheTimeLimit) {
  SilentServer server;
  ASSERT_NE(server.port(), 0);
  ServiceSettings settings;
  settings.service_url = "http://127.0.0.1:" + std::to_string(server.port());
  // The connect limit in the call is 15 s, but the server accepts at once, so only the 300 ms
  // limit passed to http_command can end the wait.
  Invocation call("shell_http",
                  {{"method", "POST"},
                   {"url", settings.service_url + "/v1/session-key"},
                   {"headers", {{"content-type", "application/json"}}},
                   {"body", "{}"},
                   {"connect_timeout_ms", 15000}},
                  [](std::uint32_t) { return ChannelPtr(); });
  auto answer = std::async(std::launch::async, [&] { return http_command(call, settings, 300ms); });
  // Twenty seconds stands well above both limits: an answer only after that means the request
  // waited on the silent service.
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready) << "the request waits for as long as the service";
  const auto result = answer.get();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().text.find("Timeout"), std::string::npos) << result.error().text;
}

}  // namespace
}  // namespace ardeno
