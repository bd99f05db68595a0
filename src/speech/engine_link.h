#pragma once
// What the program and its speech engine agree on, apart from the wire the page speaks: the
// secret of each start, the line the engine prints once it listens, and the signatures that
// let the two recognise each other on loopback without the secret ever leaving the engine's
// private pipe. The program uses this without the engine's server library.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"

namespace ardeno::speech {

// The engine's exit status when another program holds the port it was told to use.
inline constexpr int kExitPortTaken = 3;

// Hex text of `bytes` cryptographically random bytes.
std::string random_hex(std::size_t bytes);

// A secret for one start of the engine: 32 random bytes as 64 hex digits.
std::string new_secret();
bool is_secret(std::string_view text);
// A fresh nonce for one key request.
std::string new_nonce();

struct EngineReady {
  int port = 0;
  std::vector<std::string> targets;  // translation targets it offers
};

// "ready {port} {targets}" (targets comma-separated, "-" for none).
std::string ready_line(const EngineReady& ready);
Result<EngineReady> parse_ready_line(const std::string& line);

// The key request's Authorization value, "Ardeno-MAC {nonce} {signature}": proves the caller
// holds the secret without revealing it. `nonce` is fresh for every request.
std::string key_request_authorization(std::string_view secret, std::string_view nonce);
// The nonce of an Authorization value signed with `secret`; none for anything else.
std::optional<std::string> authorized_nonce(std::string_view secret, std::string_view authorization);

// The engine's proof, sent with its answer, that it holds the secret and wrote `body` for the
// request signed with `nonce`.
std::string answer_proof(std::string_view secret, std::string_view nonce, std::string_view body);
bool answer_proven(std::string_view secret, std::string_view nonce, std::string_view body, std::string_view proof);

inline constexpr std::string_view kProofHeader = "Ardeno-Proof";
// Printed instead, followed by a Debian package's name, when that package is not installed and
// the engine cannot run without it.
inline constexpr std::string_view kMissingPackagePrefix = "missing ";

}  // namespace ardeno::speech
