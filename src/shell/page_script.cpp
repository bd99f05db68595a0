// Receiver scripts for channel messages and window events.
#include "shell/page_script.h"

namespace ardeno {

// JSON text is also a JavaScript expression once U+2028/2029 are escaped (nlohmann keeps them raw).
std::string js_value(const nlohmann::ordered_json& value) {
  // The output is compact and leaves non-ASCII as UTF-8. Invalid UTF-8 is replaced rather than
  // making dump throw.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8. The i + 2 bound keeps a sequence cut
    // short at the end from being read past.
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
        static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string channel_script(std::uint32_t channel_id, std::uint64_t seq, const char* shape,
                           const std::string& payload_js) {
  // The receiver is called only if the page defines it. payload_js goes in unquoted, so it must
  // already be a JavaScript expression such as js_value's output.
  return "window.__ardenoReceive&&window.__ardenoReceive(\"channel\"," + std::to_string(channel_id) + "," +
         std::to_string(seq) + ",\"" + shape + "\"," + payload_js + ")";
}

std::string event_script(const std::string& event, const nlohmann::ordered_json& payload) {
  return "window.__ardenoReceive&&window.__ardenoReceive(\"event\"," + js_value(event) + "," + js_value(payload) + ")";
}

}  // namespace ardeno
