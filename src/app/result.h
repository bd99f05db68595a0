#pragma once
// Expected failures travel as values: an Error names the failed operation and carries the
// native text (and code, when there is one).

#include <string>
#include <utility>
#include <variant>

namespace ardeno {

struct Error {
  std::string text;  // what the user or the page sees
  int code = 0;      // native error code where one exists
};

template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : value_(std::move(error)) {}  // NOLINT

  bool ok() const { return std::holds_alternative<T>(value_); }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<T>(value_); }
  const T& value() const& { return std::get<T>(value_); }
  T&& value() && { return std::get<T>(std::move(value_)); }
  const Error& error() const { return std::get<Error>(value_); }

 private:
  std::variant<T, Error> value_;
};

inline Error make_error(std::string text, int code = 0) { return Error{std::move(text), code}; }

}  // namespace ardeno
