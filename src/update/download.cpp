// Streaming an update's body into a file within its limits.
#include "update/download.h"

#include <string>

namespace ardeno::update {

namespace {

// Whole mebibytes, rounded down, from 1 << 20 bytes up: 3,500,000 gives "3 MB", 1,048,575 gives
// "1048575 bytes", and the default limit gives "512 MB".
std::string size_text(std::uint64_t bytes) {
  return bytes >= (std::uint64_t{1} << 20) ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes) + " bytes";
}

}  // namespace

Result<std::uint64_t> download_to(const StreamFunction& stream, HttpRequest request, std::ostream& out,
                                  const DownloadLimits& limits, const DownloadEvents& events) {
  // The method is GET whatever the caller set, and the stall rate and time come from `limits`, not
  // from the request.
  request.method = "GET";
  request.stall = {limits.stall_bytes_per_second, limits.stall_time};
  // `refused` keeps the reason a callback stopped the transfer and is reported ahead of whatever
  // `stream` answers; `announced` is the length given to on_start, if any.
  std::optional<Error> refused;
  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  const StreamCallbacks callbacks{
      .on_start =
          [&](long status, std::optional<std::uint64_t> length) {
            // A bad status is refused before any byte reaches `out`.
            if (status < 200 || status > 299) {
              refused = make_error("Download request failed with status: " + std::to_string(status));
              return false;
            }
            // An announced length over the cap is refused up front; without one the cap is
            // enforced chunk by chunk.
            if (length && *length > limits.max_bytes) {
              refused = make_error("the update is larger (" + size_text(*length) + ") than an update can be (" +
                                   size_text(limits.max_bytes) + ")");
              return false;
            }
            announced = length;
            if (events.started) events.started(length);
            return true;
          },
      .on_chunk =
          [&](std::string_view chunk) {
            // Counted before writing, so a chunk that crosses either bound is never written: with
            // 100 announced and 60 received, a 50-byte chunk makes 110 and stops.
            received += chunk.size();
            if (announced && received > *announced) {
              refused = make_error("the update server sent more than the " + std::to_string(*announced) +
                                   " bytes it announced");
              return false;
            }
            if (received > limits.max_bytes) {
              refused = make_error("the update is larger than an update can be (" + size_text(limits.max_bytes) + ")");
              return false;
            }
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            // A failed write leaves the stream in a failed state, checked at once so nothing more
            // is appended.
            if (!out) {
              refused = make_error("the update could not be written to disk");
              return false;
            }
            if (events.progress) events.progress(chunk.size());
            return true;
          },
  };
  const auto status = stream(request, callbacks);
  // A callback's own reason wins over the transport's error or status.
  if (refused) return *refused;
  if (!status) return status.error();
  // The status answered by `stream` is checked on its own, apart from what on_start saw.
  if (status.value() < 200 || status.value() > 299)
    return make_error("Download request failed with status: " + std::to_string(status.value()));
  // Fewer bytes than announced means the body was cut short; more was already refused in on_chunk.
  if (announced && received != *announced)
    return make_error("the update ended after " + std::to_string(received) + " of " + std::to_string(*announced) +
                      " bytes");
  // Flushing makes a late write failure show before the byte count is answered.
  out.flush();
  if (!out) return make_error("the update could not be written to disk");
  return received;
}

}  // namespace ardeno::update
