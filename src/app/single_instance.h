#pragma once
// One running copy per user and identifier. The first copy listens on a Unix-domain socket;
// a later copy hands its argument list and working directory over and ends.

#include <optional>
#include <string>
#include <vector>

#include "app/result.h"
#include "app/unique_fd.h"

namespace ardeno {

struct HandOver {
  std::vector<std::string> argv;
  std::string cwd;
};

// One later copy's connection, read as its bytes arrive: the socket never blocks, so the main
// loop reads a hand-over in pieces and never waits for a slow or silent peer.
class HandOverConnection {
 public:
  enum class Progress { waiting, done, failed };

  explicit HandOverConnection(UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }
  // Reads what has arrived, without waiting. `done` once a whole hand-over is in (then
  // hand_over() has it), `failed` when the peer ended early, sent too much or sent nonsense.
  Progress read_available();
  const std::optional<HandOver>& hand_over() const { return hand_over_; }

 private:
  UniqueFd fd_;
  std::string text_;
  std::optional<HandOver> hand_over_;
};

class SingleInstance {
 public:
  enum class Role { primary, handed_over };

  // Becomes the primary copy, or hands `hand_over` to the running one. Blocks briefly. A socket
  // held by another user's process gets nothing and is an error.
  static Result<SingleInstance> acquire(const std::string& identifier, const HandOver& hand_over);
  // Becomes the primary copy with the listening socket a previous copy handed down (the new
  // version of a self-update); nullopt when `listener` is not this identifier's socket.
  static std::optional<SingleInstance> adopt(int listener, const std::string& identifier);

  Role role() const { return role_; }
  // Readable when a later copy connects (primary only).
  int listen_fd() const { return listener_.get(); }
  // Accepts one pending connection of this user's own copies, without waiting; nullopt when
  // none is pending or the peer is another user's.
  std::optional<HandOverConnection> accept_connection() const;
  const std::string& address() const { return address_; }

 private:
  SingleInstance(Role role, UniqueFd listener, std::string address)
      : role_(role), listener_(std::move(listener)), address_(std::move(address)) {}

  Role role_;
  UniqueFd listener_;
  std::string address_;
};

// One line of JSON. Bytes that are not UTF-8 (a folder's name, an odd argument) are replaced.
std::string encode_hand_over(const HandOver& hand_over);
std::optional<HandOver> decode_hand_over(const std::string& text);

}  // namespace ardeno
