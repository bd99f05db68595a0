#pragma once
// A library opened when first needed rather than linked, so that neither its loading nor its own
// set-up sits on a start-up path, and the functions looked up in it.

#include <string>

#include "app/result.h"

namespace ardeno {

class OpenedLibrary {
 public:
  // By its soname; the error names `package`, the Debian package that installs it. Stays open for
  // the process's life: what was looked up in it must stay valid.
  static Result<OpenedLibrary> open(const char* soname, const char* package);

  // Sets `slot` to the named function, or to null and then complete() fails.
  template <typename F>
  void find(F& slot, const char* name) {
    slot = reinterpret_cast<F>(lookup(name));
    complete_ = complete_ && slot != nullptr;
  }

  // Every function found; else an error naming the library and its package.
  Result<bool> complete() const;

 private:
  OpenedLibrary(void* handle, std::string soname, std::string package)
      : handle_(handle), soname_(std::move(soname)), package_(std::move(package)) {}
  void* lookup(const char* name) const;

  void* handle_;
  std::string soname_;
  std::string package_;
  bool complete_ = true;
};

}  // namespace ardeno
