// Endpoint addresses, manifest shapes and failures, and version precedence.
#include "update/manifest.h"

#include <gtest/gtest.h>

#include "update/semver.h"

namespace ardeno::update {
namespace {

const EndpointValues kValues{.current_version = "0.5.0", .arch = "x86_64", .target = "linux", .bundle_type = "unknown"};

// Each case pairs a template with the exact address expected after substitution. Templates from
// endpoint_template with and without a trailing slash must give the same path, so the slash is not
// doubled. Placeholders are also accepted percent-encoded in upper- or lower-case hex. A
// placeholder may appear more than once. Loopback hosts may use plain http.
TEST(EndpointTest, PlaceholdersAreReplacedInBothSpellings) {
  struct Case {
    std::string template_url;
    std::string expected;
  };
  // Third case traced: "%7B%7Btarget%7D%7D" is the encoded form of the target placeholder and
  // becomes "linux". The lower-case "%7b%7bcurrent_version%7d%7d" becomes "0.5.0", and the plain
  // bundle_type placeholder becomes "unknown".
  const Case cases[] = {
      {endpoint_template("https://updates.ardeno.app"),
       "https://updates.ardeno.app/linux/latest.json?v=0.5.0&arch=x86_64"},
      {endpoint_template("https://updates.ardeno.app/"),
       "https://updates.ardeno.app/linux/latest.json?v=0.5.0&arch=x86_64"},
      {"https://u.example/%7B%7Btarget%7D%7D/latest.json?v=%7b%7bcurrent_version%7d%7d&b={{bundle_type}}",
       "https://u.example/linux/latest.json?v=0.5.0&b=unknown"},
      {"https://u.example/{{arch}}/{{arch}}", "https://u.example/x86_64/x86_64"},
      {"http://127.0.0.1:8790/linux/latest.json?v={{current_version}}",
       "http://127.0.0.1:8790/linux/latest.json?v=0.5.0"},
      {"http://[::1]:8790/x", "http://[::1]:8790/x"},
      {"http://localhost/x", "http://localhost/x"},
  };
  for (const auto& c : cases) {
    // Every expected address is built from the four strings in kValues, so changing kValues
    // changes all the expectations.
    const auto url = endpoint_url(c.template_url, kValues);
    // The streamed message is evaluated only when the assertion fails, so error() is read only
    // when url holds an error.
    ASSERT_TRUE(url.ok()) << c.template_url << ": " << url.error().text;
    EXPECT_EQ(url.value(), c.expected);
  }
}

// A non-loopback host over plain http, another scheme, a file path and text that is no URL at all
// must all be refused. Each refusal must carry the same kInsecureEndpoint text.
TEST(EndpointTest, PlainHttpIsRefusedExceptForLoopback) {
  for (const auto* url : {"http://updates.ardeno.app/linux/latest.json", "ftp://updates.ardeno.app/x", "file:///tmp/x",
                          "http://10.0.0.1/x", "not a url"}) {
    const auto result = endpoint_url(url, kValues);
    ASSERT_FALSE(result.ok()) << url;
    EXPECT_EQ(result.error().text, kInsecureEndpoint) << url;
  }
}

// Two manifest shapes are parsed. In the first, downloads are keyed by platform name and only the
// "linux-x86_64" entry may be chosen. In the flat shape, url and signature sit at the top level.
// Notes and pub_date pass through when present.
TEST(ManifestTest, BothShapesYieldTheDownloadOfThisPlatform) {
  const auto with_platforms = R"({"version":"0.6.0","notes":"Faster.","pub_date":"2026-12-01T10:00:00Z",
    "platforms":{"windows-x86_64":{"url":"https://w/x.exe","signature":"c2lnVw=="},
                 "linux-x86_64":{"url":"https://l/ardeno","signature":"c2lnTA=="}}})";
  const auto flat = R"({"version":"0.6.0","url":"https://l/flat","signature":"c2lnRg=="})";
  const auto a = parse_manifest(with_platforms, "linux-x86_64");
  ASSERT_TRUE(a.ok()) << a.error().text;
  EXPECT_EQ(a.value().url, "https://l/ardeno");
  EXPECT_EQ(a.value().signature, "c2lnTA==");
  EXPECT_EQ(a.value().notes, "Faster.");
  EXPECT_EQ(a.value().pub_date, "2026-12-01T10:00:00Z");
  const auto b = parse_manifest(flat, "linux-x86_64");
  ASSERT_TRUE(b.ok()) << b.error().text;
  EXPECT_EQ(b.value().url, "https://l/flat");
  // The flat manifest has no notes, so notes must be an empty optional, not an empty string.
  EXPECT_FALSE(b.value().notes.has_value());
}

// Anything that is not an object with a semantic version string fails with kNoValidRelease. A bad
// version also fails this way, including a number where a string belongs. A missing or non-string
// url gives kUrlMissing, and a missing signature gives kSignatureMissing, in either shape. A
// platforms map lacking this platform names it in backticks. A platforms value that is not a map
// counts as no valid release.
TEST(ManifestTest, IncompleteOrForeignManifestsFailWithTheirText) {
  struct Case {
    const char* name;
    const char* body;
    std::string error;
  };
  const Case cases[] = {
      {"not JSON", "<html>", std::string(kNoValidRelease)},
      {"an array", "[]", std::string(kNoValidRelease)},
      {"no version", R"({"url":"u","signature":"s"})", std::string(kNoValidRelease)},
      {"version not semantic", R"({"version":"6","url":"u","signature":"s"})", std::string(kNoValidRelease)},
      {"version a number", R"({"version":6,"url":"u","signature":"s"})", std::string(kNoValidRelease)},
      {"flat without url", R"({"version":"0.6.0","signature":"s"})", std::string(kUrlMissing)},
      {"flat without signature", R"({"version":"0.6.0","url":"u"})", std::string(kSignatureMissing)},
      {"url of the wrong type", R"({"version":"0.6.0","url":5,"signature":"s"})", std::string(kUrlMissing)},
      {"platform entry without signature", R"({"version":"0.6.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       std::string(kSignatureMissing)},
      {"platform entry without url", R"({"version":"0.6.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
       std::string(kUrlMissing)},
      {"only another platform", R"({"version":"0.6.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "the update manifest offers nothing for the platform `linux-x86_64`"},
      {"platforms not a map", R"({"version":"0.6.0","platforms":[]})", std::string(kNoValidRelease)},
  };
  for (const auto& c : cases) {
    const auto result = parse_manifest(c.body, "linux-x86_64");
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().text, c.error) << c.name;
  }
}

// Numeric fields compare as numbers, so 0.10.0 ranks above 0.5.1. A prerelease ranks below its
// release. Prerelease identifiers compare one by one: numeric ones by value (beta.2 < beta.11) and
// below alphanumeric ones (alpha.1 < alpha.beta). A shorter identifier list that is a prefix ranks
// lower (alpha < alpha.1).
TEST(SemVerTest, PrecedenceFollowsSemanticVersioning) {
  // Each entry is lower than the next.
  const char* ordered[] = {
      "0.4.9",      "0.5.0-alpha", "0.5.0-alpha.1", "0.5.0-alpha.beta", "0.5.0-beta", "0.5.0-beta.2", "0.5.0-beta.11",
      "0.5.0-rc.1", "0.5.0",       "0.5.1",         "0.10.0",           "1.0.0",      "10.0.0"};
  // Checking each adjacent pair both ways requires compare to give mirrored answers. The bound i +
  // 1 < size keeps ordered[i + 1] in range.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    // value() presumes every listed string parses.
    const auto low = parse_semver(ordered[i]).value();
    const auto high = parse_semver(ordered[i + 1]).value();
    EXPECT_EQ(compare(low, high), std::strong_ordering::less) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_EQ(compare(high, low), std::strong_ordering::greater) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build metadata after '+' plays no part in precedence.
  EXPECT_EQ(compare(parse_semver("0.6.0+build.5").value(), parse_semver("0.6.0").value()), std::strong_ordering::equal);
  // These strings must be rejected. Some have other than three numeric fields. One has a leading
  // "v", and others leading zeros in a number or a numeric prerelease identifier. Some have an
  // empty prerelease or build part, or empty identifiers between dots. The rest have a non-digit
  // field, a leading minus, or a major too large for the integer type.
  for (const auto* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1..3",
                          "1.2.3-a..b", "1.2.x", "-1.2.3", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
}

}  // namespace
}  // namespace ardeno::update
