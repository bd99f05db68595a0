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

class SingleInstance {
 public:
  enum class Role { primary, handed_over };

  // Becomes the primary copy, or hands `hand_over` to the running one. Blocks briefly.
  static Result<SingleInstance> acquire(const std::string& identifier, const HandOver& hand_over);
  // Becomes the primary copy with the listening socket a previous copy handed down (the new
  // version of a self-update); nullopt when `listener` is not this identifier's socket.
  static std::optional<SingleInstance> adopt(int listener, const std::string& identifier);

  Role role() const { return role_; }
  // Readable when a later copy connects (primary only).
  int listen_fd() const { return listener_.get(); }
  // Accepts one pending hand-over; nullopt when none could be read.
  std::optional<HandOver> accept_one() const;
  const std::string& address() const { return address_; }

 private:
  SingleInstance(Role role, UniqueFd listener, std::string address)
      : role_(role), listener_(std::move(listener)), address_(std::move(address)) {}

  Role role_;
  UniqueFd listener_;
  std::string address_;
};

std::string encode_hand_over(const HandOver& hand_over);
std::optional<HandOver> decode_hand_over(const std::string& text);

}  // namespace ardeno
