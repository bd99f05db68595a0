// Libraries opened with dlopen.
#include "app/posix/opened_library.h"

#include <dlfcn.h>

namespace ardeno {

Result<OpenedLibrary> OpenedLibrary::open(const char* soname, const char* package) {
  // RTLD_NOW resolves every symbol at once, so an unresolvable library fails here rather than at a
  // later call.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return make_error(std::string("the package ") + package + " is missing (" + dlerror() + ")");
  return OpenedLibrary(handle, soname, package);
}

// dlsym gives null for an unknown name, which find() turns into a lasting failure of complete().
void* OpenedLibrary::lookup(const char* name) const { return dlsym(handle_, name); }

Result<bool> OpenedLibrary::complete() const {
  // Once false, complete_ stays false.
  if (complete_) return true;
  return make_error(soname_ + " lacks a function Ardeno needs; update the package " + package_);
}

}  // namespace ardeno
