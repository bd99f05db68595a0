// Single instance over a Unix-domain socket in the runtime folder.
#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace ardeno {

// Compact dump keeps the message on one line, replace turns invalid UTF-8 into replacement
// characters instead of throwing, and the final newline tells read_available the message is whole.
std::string encode_hand_over(const HandOver& hand_over) {
  return nlohmann::ordered_json{{"argv", hand_over.argv}, {"cwd", hand_over.cwd}}.dump(
             -1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

std::optional<HandOver> decode_hand_over(const std::string& text) {
  // With exceptions off, bad text parses to a discarded value, which is not an object and so
  // yields nullopt.
  const auto json = nlohmann::ordered_json::parse(text, nullptr, false);
  // argv must be an array of strings or nothing is returned; cwd is optional, and a non-string cwd
  // is ignored rather than failing.
  if (!json.is_object() || !json.contains("argv") || !json["argv"].is_array()) return std::nullopt;
  HandOver hand_over;
  for (const auto& arg : json["argv"]) {
    if (!arg.is_string()) return std::nullopt;
    hand_over.argv.push_back(arg.get<std::string>());
  }
  if (json.contains("cwd") && json["cwd"].is_string()) hand_over.cwd = json["cwd"].get<std::string>();
  return hand_over;
}

namespace {

// Cap on one connection's buffered text; read_available fails it once more than this has arrived.
constexpr std::size_t kMaxHandOverBytes = 64 * 1024;

// $XDG_RUNTIME_DIR is private to the user; without it, an abstract socket named with the uid.
sockaddr_un socket_address(const std::string& identifier, socklen_t& length, std::string& printable) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string path;
  bool abstract = false;
  // The runtime folder is used only when set, non-empty and an existing directory; otherwise the
  // uid in the name keeps users apart in the shared abstract namespace.
  if (runtime && *runtime && std::filesystem::is_directory(runtime)) {
    path = std::string(runtime) + "/" + identifier + ".sock";
  } else {
    path = identifier + "-" + std::to_string(getuid()) + ".sock";
    abstract = true;
  }
  // An abstract address starts with a zero byte, which address{} already holds, so the name is
  // copied one byte later.
  const std::size_t offset = abstract ? 1 : 0;
  // The name is cut to leave room for the leading zero or the trailing terminator; with a 108-byte
  // sun_path, a path keeps at most 107 bytes.
  const std::size_t size = std::min(path.size(), sizeof(address.sun_path) - 1 - offset);
  std::memcpy(address.sun_path + offset, path.data(), size);
  // Only a path's length counts its trailing zero; an abstract name is exactly its bytes, since
  // every byte of it is part of the name.
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + size + (abstract ? 0 : 1));
  // "@" marks an abstract name in messages, and acquire reads it to know there is no file to
  // unlink.
  printable = abstract ? "@" + path : path;
  return address;
}

// SO_PEERCRED gives the credentials of the process at the other end; if the query fails, the peer
// counts as another user.
bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE; a zero-byte send or
    // any error other than EINTR fails.
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// At most two rounds: a successful bind makes this copy primary; an address in use with a listener
// means hand over and finish; one with no listener loses its stale file and the bind is tried once
// more.
Result<SingleInstance> SingleInstance::acquire(const std::string& identifier, const HandOver& hand_over) {
  socklen_t length = 0;
  std::string printable;
  const sockaddr_un address = socket_address(identifier, length, printable);
  const auto* raw = reinterpret_cast<const sockaddr*>(&address);

  for (int attempt = 0; attempt < 2; ++attempt) {
    // The listener is non-blocking so accept_connection can return at once when nobody is waiting.
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.get() < 0) return make_error(std::string("single instance: socket: ") + std::strerror(errno), errno);
    if (::bind(listener.get(), raw, length) == 0) {
      if (::listen(listener.get(), 8) != 0)
        return make_error(std::string("single instance: listen: ") + std::strerror(errno), errno);
      return SingleInstance(Role::primary, std::move(listener), printable);
    }
    if (errno != EADDRINUSE)
      return make_error(std::string("single instance: bind ") + printable + ": " + std::strerror(errno), errno);

    UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.get() >= 0 && ::connect(client.get(), raw, length) == 0) {
      // An abstract name can be taken by anyone: our arguments go to our own copies only.
      if (!peer_is_this_user(client.get()))
        return make_error("single instance: " + printable + " belongs to another user");
      write_all(client.get(), encode_hand_over(hand_over));
      ::shutdown(client.get(), SHUT_WR);
      // Wait until the running copy has read it, so the hand-over is not lost with this process.
      pollfd done{client.get(), POLLIN, 0};
      ::poll(&done, 1, 2000);
      // A handed-over instance holds no descriptor, only the printable address.
      return SingleInstance(Role::handed_over, UniqueFd(), printable);
    }
    // Nobody listens: a stale socket file left by a crashed copy.
    if (printable.front() != '@') ::unlink(address.sun_path);
  }
  // Both rounds found the address taken with nobody accepting, as with an abstract name, which has
  // no file to remove.
  return make_error("single instance: could not take over " + printable);
}

std::optional<HandOverConnection> SingleInstance::accept_connection() const {
  // Without a waiting connection, accept4 fails and nullopt comes back; the accepted socket is
  // non-blocking, so read_available can be called again as data arrives.
  UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (connection.get() < 0) return std::nullopt;
  // Only this user's own copies may hand over (matters for the abstract-socket fallback).
  if (!peer_is_this_user(connection.get())) return std::nullopt;
  return HandOverConnection(std::move(connection));
}

// Keeps what has arrived in text_ across calls: waiting means call again later, done means
// hand_over_ is set, failed means too much text, invalid JSON or an incomplete message.
HandOverConnection::Progress HandOverConnection::read_available() {
  if (hand_over_) return Progress::done;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::waiting;
    if (n <= 0) break;  // the peer ended (or failed) before the line was whole
    text_.append(buffer, static_cast<std::size_t>(n));
    // More than 64 KiB without a newline fails the connection.
    if (text_.size() > kMaxHandOverBytes) return Progress::failed;
    // Only a newline at the end of a read ends the message; one in the middle of a read does not.
    if (text_.back() == '\n') break;
  }
  // Also reached when the peer closed before a newline: the text is decoded as it stands, so a
  // whole JSON object still counts.
  hand_over_ = decode_hand_over(text_);
  return hand_over_ ? Progress::done : Progress::failed;
}

// Takes listener only if it is listening and bound to exactly the address acquire would bind for
// `identifier`; otherwise nullopt, and the descriptor is not taken over.
std::optional<SingleInstance> SingleInstance::adopt(int listener, const std::string& identifier) {
  socklen_t length = 0;
  std::string printable;
  const sockaddr_un expected = socket_address(identifier, length, printable);
  sockaddr_un bound{};
  socklen_t bound_length = sizeof bound;
  int listening = 0;
  socklen_t flag_length = sizeof listening;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0 || bound_length != length ||
      std::memcmp(&bound, &expected, length) != 0 ||
      ::getsockopt(listener, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) != 0 || !listening)
    return std::nullopt;
  ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
  // It was made non-blocking just above, like a listener from acquire.
  return SingleInstance(Role::primary, UniqueFd(listener), printable);
}

}  // namespace ardeno
