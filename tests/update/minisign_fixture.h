#pragma once
// Keys and signatures made by the real minisign tool in a temporary folder, for the tests.

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/posix/piped_child.h"

namespace ardeno::update::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs a program without a shell and waits; true when it exits 0.
inline bool run_program(const std::vector<std::string>& args) {
  const auto status = run_quietly(args);
  return status && WIFEXITED(status.value()) && WEXITSTATUS(status.value()) == 0;
}

inline std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int s : {18, 12, 6, 0}) out += alphabet[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = (unsigned char)bytes[i] << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// One minisign key pair in its own folder, removed with the object.
class MinisignKeyPair {
 public:
  explicit MinisignKeyPair(const std::string& name)
      : folder_(std::filesystem::temp_directory_path() /
                ("ardeno-minisign-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    ok_ = run_program(
        {"minisign", "-G", "-W", "-p", (folder_ / "key.pub").string(), "-s", (folder_ / "key.sec").string()});
  }
  ~MinisignKeyPair() { std::filesystem::remove_all(folder_); }

  bool ok() const { return ok_; }
  std::string public_key_text() const { return read_file(folder_ / "key.pub"); }
  // The program's setting form: the key file's text in base64.
  std::string setting() const { return base64(public_key_text()); }

  // The signature file's text for `bytes`; `legacy` signs the bytes themselves, not their hash;
  // `comment` is the trusted comment (minisign's own when empty).
  std::string sign(const std::string& bytes, bool legacy = false, const std::string& comment = {}) const {
    const auto file = folder_ / "payload";
    write_file(file, bytes);
    std::vector<std::string> args = {"minisign", "-S",          "-s", (folder_ / "key.sec").string(),
                                     "-m",       file.string(), "-x", (folder_ / "payload.minisig").string()};
    if (legacy) args.push_back("-l");
    if (!comment.empty()) {
      args.push_back("-t");
      args.push_back(comment);
    }
    if (!run_program(args)) return {};
    return read_file(folder_ / "payload.minisig");
  }

 private:
  std::filesystem::path folder_;
  bool ok_ = false;
};

}  // namespace ardeno::update::testing
