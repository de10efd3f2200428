// Opening a shared library the program loads only when it first needs it,
// and looking its entry points up, with one reason in words when either
// fails ("cannot load zlib (libz.so.1): it lacks deflate, crc32").
#pragma once

#include <dlfcn.h>

#include <string>

namespace host {

// Opens soname; on failure sets error to "<what>: <the loader's reason>"
// and answers nullptr.
inline void* OpenSharedLibrary(const char* soname, const std::string& what, std::string& error) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = what + ": " + (why != nullptr ? why : "not found");
  }
  return handle;
}

// Looks name up in the library (and the libraries it brings with it); adds
// the name to missing when it is not there.
template <typename T>
void BindSymbol(void* handle, const char* name, T& out, std::string& missing) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    if (!missing.empty()) missing += ", ";
    missing += name;
    return;
  }
  // dlsym answers functions and variables alike as void*.
  out = reinterpret_cast<T>(symbol);
}

// After the lookups: when something was missing, closes the library, sets
// error to "<what>: it lacks <names>" and answers false.
inline bool AllSymbolsBound(void* handle, const std::string& what, const std::string& missing,
                            std::string& error) {
  if (missing.empty()) return true;
  error = what + ": it lacks " + missing;
  ::dlclose(handle);
  return false;
}

}  // namespace host
