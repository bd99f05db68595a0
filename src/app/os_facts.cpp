// OS facts as the page receives them.
#include "app/os_facts.h"

namespace ardeno {

nlohmann::ordered_json to_json(const OsFacts& facts) {
  // An empty locale goes out as JSON null rather than "", while other empty fields stay empty
  // strings; keys keep this order.
  return {{"platform", facts.platform},
          {"family", facts.family},
          {"type", facts.type},
          {"version", facts.version},
          {"arch", facts.arch},
          {"exe_extension", facts.exe_extension},
          {"eol", facts.eol},
          {"locale", facts.locale.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(facts.locale)}};
}

}  // namespace ardeno
