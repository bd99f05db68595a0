#pragma once
// Send side of a page-created message channel. Messages reach the page in send order, each
// either a JSON value or raw bytes. Sends may come from any thread; a send after the page
// went away fails, and callers ignore that.

#include <cstdint>
#include <memory>
#include <span>

#include <nlohmann/json.hpp>

namespace ardeno {

class ChannelSender {
 public:
  virtual ~ChannelSender() = default;
  virtual bool send_json(const nlohmann::ordered_json& message) = 0;
  virtual bool send_bytes(std::span<const std::uint8_t> bytes) = 0;
};

using ChannelPtr = std::shared_ptr<ChannelSender>;

}  // namespace ardeno
