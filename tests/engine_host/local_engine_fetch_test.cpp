// The page's key requests to the local engine: what goes out, and which answers come back.
#include "net/local_engine_fetch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ardeno {
namespace {

// With `refusal` set, signing fails with exactly that text. Otherwise it returns a fixed header,
// and its `proves` accepts only "proof of " followed by the body it is given.
struct FakeLink final : LocalEngineLink {
  std::optional<std::string> refusal;
  Result<Signature> sign_request() override {
    if (refusal) return make_error(*refusal);
    return Signature{.authorization = "Ardeno-MAC signed", .proves = [](std::string_view body, std::string_view proof) {
                       return proof == "proof of " + std::string(body);
                     }};
  }
};

HttpRequest key_request() {
  HttpRequest request;
  request.method = "POST";
  request.url = "http://127.0.0.1:40123/v1/session-key";
  // The page's own authorization, in lower case, which must not reach the engine: the second test
  // expects only the signed "Authorization".
  request.headers = {{"authorization", "Bearer from-the-page"}, {"Content-Type", "application/json"}};
  request.body = "{}";
  return request;
}

TEST(LocalEngineFetchTest, AStoppedEngineIsNeverAskedAndThePageLearnsWhyFromTheKeyService) {
  FakeLink link;
  link.refusal = "Another program is using 127.0.0.1:40123.";
  int fetched = 0;
  // The counter records whether the fetch function was called at all; a refused signature must
  // answer before any request is made.
  const auto response = fetch_from_local_engine(key_request(), link, [&](const HttpRequest&) -> Result<HttpResponse> {
    ++fetched;
    return HttpResponse{};
  });
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(fetched, 0);
  EXPECT_EQ(response.value().status, 503);
  const auto body = nlohmann::json::parse(response.value().body);
  EXPECT_EQ(body["code"], "engine_unavailable");
  // The refusal text becomes the answer's message unchanged, inside a 503 with code
  // "engine_unavailable".
  EXPECT_EQ(body["message"], "Another program is using 127.0.0.1:40123.");
}

TEST(LocalEngineFetchTest, OnlyTheProgramsSignatureGoesOutAndOnlyProvenAnswersComeBack) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> headers;
    long status_seen;
  };
  // The same 200 body each time; only the proof header differs. A proof of "{}" is a real proof,
  // but of another body, so it must fail like a missing one.
  const Case cases[] = {
      {"proven", {{"ardeno-proof", "proof of {\"api_key\":\"k\"}"}}, 200},
      {"without a proof", {}, 503},
      {"with another answer's proof", {{"ardeno-proof", "proof of {}"}}, 503},
  };
  for (const auto& c : cases) {
    FakeLink link;
    std::map<std::string, std::string> sent;
    const auto response =
        fetch_from_local_engine(key_request(), link, [&](const HttpRequest& request) -> Result<HttpResponse> {
          sent = request.headers;
          return HttpResponse{.status = 200, .headers = c.headers, .body = R"({"api_key":"k"})"};
        });
    ASSERT_TRUE(response.ok()) << c.name;
    EXPECT_EQ(response.value().status, c.status_seen) << c.name;
    // The key "k" may reach the page only when the answer passed as 200; a refused answer carries
    // none of the engine's body.
    EXPECT_EQ(response.value().body.find("\"k\"") != std::string::npos, c.status_seen == 200) << c.name;
    // An exact map: the page's lower-case authorization is dropped, and nothing but the signature
    // and the content type go out.
    EXPECT_EQ(sent, (std::map<std::string, std::string>{{"Authorization", "Ardeno-MAC signed"},
                                                        {"Content-Type", "application/json"}}))
        << c.name;
  }
}

}  // namespace
}  // namespace ardeno
