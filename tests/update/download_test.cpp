// The update download through libcurl against a server on loopback that misbehaves on purpose:
// every body ends in the staging stream within its limits or is refused with a reason.
#include "update/download.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

namespace ardeno::update {
namespace {

// Answers each connection with `respond`, after reading the request's head.
class LoopbackServer {
 public:
  using Respond = std::function<void(int socket)>;

  // The address is value-initialised, so its port is zero and the kernel picks a free one, which
  // getsockname then reads back; any failed step throws.
  explicit LoopbackServer(Respond respond) : respond_(std::move(respond)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("loopback server");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listener down makes a blocked accept4 fail, so serve returns and the join can
  // finish before the socket is closed.
  ~LoopbackServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/update.tar.gz"; }
  // MSG_NOSIGNAL turns a write to a peer that has gone into an error instead of SIGPIPE; the
  // result is true only if one call sent every byte, which the sending loops below use to stop
  // once the client gives up.
  static bool send_text(int socket, const std::string& text) {
    return ::send(socket, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

 private:
  // Serves one connection at a time: reads byte by byte up to the blank line ending the request
  // head, ignores its content, lets the case respond, then closes, which is what ends a body sent
  // without a length.
  void serve() {
    while (!stopping_) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::string head;
      char c;
      while (head.find("\r\n\r\n") == std::string::npos && ::read(connection, &c, 1) == 1) head += c;
      respond_(connection);
      ::close(connection);
    }
  }

  Respond respond_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

// Repeats a to z, so a cut or shifted body fails the comparison; 28 bytes gives the alphabet then
// "ab".
std::string body_of(std::size_t size) {
  std::string body;
  for (std::size_t i = 0; i < size; ++i) body += static_cast<char>('a' + i % 26);
  return body;
}

struct Outcome {
  Result<std::uint64_t> result;
  std::string written;
  std::uint64_t progress = 0;
  std::chrono::milliseconds took;
};

// The body goes into a string stream, progress callbacks are summed, and the elapsed time is kept
// so the cases can check that none of them hangs.
Outcome download_from(const LoopbackServer& server, const DownloadLimits& limits) {
  std::ostringstream out;
  HttpRequest request;
  request.url = server.url();
  std::uint64_t progress = 0;
  const auto began = std::chrono::steady_clock::now();
  auto result = download_to(http_stream, request, out, limits,
                            DownloadEvents{.started = {}, .progress = [&](std::size_t n) { progress += n; }});
  return Outcome{std::move(result), out.str(), progress,
                 std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)};
}

// Small limits, so that each case ends in seconds.
const DownloadLimits kLimits{
    .max_bytes = 64 * 1024, .stall_bytes_per_second = 1000, .stall_time = std::chrono::seconds(2)};

TEST(UpdateDownloadTest, AnAnnouncedBodyArrivesWhole) {
  LoopbackServer server([](int socket) {
    LoopbackServer::send_text(socket,
                              "HTTP/1.1 200 OK\r\nContent-Length: 50000\r\nConnection: close\r\n\r\n" + body_of(50000));
  });
  // 50000 bytes is below the 65536-byte limit, so the whole body must arrive and progress must add
  // up to it.
  const auto outcome = download_from(server, kLimits);
  ASSERT_TRUE(outcome.result.ok()) << outcome.result.error().text;
  EXPECT_EQ(outcome.result.value(), 50000u);
  EXPECT_EQ(outcome.written, body_of(50000));
  EXPECT_EQ(outcome.progress, 50000u);
}

TEST(UpdateDownloadTest, MisbehavingServersEndTheDownloadWithAReason) {
  struct Case {
    const char* name;
    LoopbackServer::Respond respond;
    std::string error;
    std::size_t at_most_written;
  };
  const Case cases[] = {
      {"a slow body stalls",
       [](int socket) {
         // Ten bytes a second is far under the 1000-byte-a-second floor, so after the two-second
         // stall time the client gives up; the loop ends when a send fails or after 100 sends.
         LoopbackServer::send_text(socket, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
         // 10 bytes a second, far below the limit, until the client gives up.
         for (int i = 0; i < 100 && LoopbackServer::send_text(socket, body_of(10)); ++i)
           std::this_thread::sleep_for(std::chrono::seconds(1));
       },
       "http: Timeout was reached", 1000},
      {"a cut connection",
       [](int socket) {
         // Half of the announced 1000 bytes, then the connection closes.
         LoopbackServer::send_text(socket, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body_of(500));
       },
       "http: Transferred a partial file", 500},
      {"an endless body",
       [](int socket) {
         // No length is announced, so only the 64 KiB cap stops the download; the server keeps
         // sending until the client closes.
         LoopbackServer::send_text(socket, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
         while (LoopbackServer::send_text(socket, body_of(4096))) {
         }
       },
       "the update is larger than an update can be (65536 bytes)", 64 * 1024},
      {"an announced length above the limit",
       [](int socket) {
         // The announced length is refused before any body is written; 10000000000 bytes divided
         // by 1048576 is 9536.7, shown as 9536 MB.
         LoopbackServer::send_text(socket, "HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\n\r\n" + body_of(4096));
       },
       "the update is larger (9536 MB) than an update can be (65536 bytes)", 0},
      {"a refusal",
       [](int socket) {
         // An error status ends the download without writing its body.
         LoopbackServer::send_text(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
       },
       "Download request failed with status: 404", 0},
  };
  for (const auto& c : cases) {
    LoopbackServer server(c.respond);
    const auto outcome = download_from(server, kLimits);
    ASSERT_FALSE(outcome.result.ok()) << c.name;
    EXPECT_EQ(outcome.result.error().text, c.error) << c.name;
    EXPECT_LE(outcome.written.size(), c.at_most_written) << c.name;
    // Twenty seconds is well under the hundred seconds the slow server would otherwise keep
    // sending.
    EXPECT_LT(outcome.took, std::chrono::seconds(20)) << c.name;
  }
}

// Only the announced 100 bytes may be written and reported, even though the server sends 200.
TEST(UpdateDownloadTest, NothingBeyondTheAnnouncedLengthIsWritten) {
  // 100 bytes announced, 200 sent: the bytes past the announced end never reach the file.
  LoopbackServer server([](int socket) {
    LoopbackServer::send_text(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body_of(200));
  });
  const auto outcome = download_from(server, kLimits);
  EXPECT_EQ(outcome.written, body_of(100));
  ASSERT_TRUE(outcome.result.ok()) << outcome.result.error().text;
  EXPECT_EQ(outcome.result.value(), 100u);
}

}  // namespace
}  // namespace ardeno::update
