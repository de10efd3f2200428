#include "host/zlib_library.h"

#include <dlfcn.h>
#include <zlib.h>

#include <mutex>

#ifndef QUILBO_ZLIB_SONAME
#define QUILBO_ZLIB_SONAME "libz.so.1"
#endif

namespace host {

namespace {

struct ZlibCalls {
  decltype(&::deflateInit_) deflate_init = nullptr;
  decltype(&::deflate) deflate = nullptr;
  decltype(&::deflateEnd) deflate_end = nullptr;
  decltype(&::inflateInit_) inflate_init = nullptr;
  decltype(&::inflate) inflate = nullptr;
  decltype(&::inflateEnd) inflate_end = nullptr;
  decltype(&::zError) error_text = nullptr;
  decltype(&::compress2) compress2 = nullptr;
  decltype(&::compressBound) compress_bound = nullptr;
  decltype(&::crc32) crc32 = nullptr;
};

std::mutex g_mutex;
ZlibCalls g_calls;
bool g_loaded = false;
std::string g_error;

template <typename T>
void Bind(void* handle, const char* name, T& out, std::string& missing) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    if (!missing.empty()) missing += ", ";
    missing += name;
    return;
  }
  out = reinterpret_cast<T>(symbol);
}

// The calls, loaded on the first use; nullptr when zlib cannot be loaded
// (tried again on the next use).
const ZlibCalls* Zlib() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  if (g_loaded) return &g_calls;
  const std::string what = std::string("cannot load zlib (") + QUILBO_ZLIB_SONAME + ")";
  // dlsym on this handle looks in zlib itself, never at the definitions
  // below, which the program puts first for everyone else.
  void* handle = ::dlopen(QUILBO_ZLIB_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    g_error = what + ": " + (why != nullptr ? why : "not found");
    return nullptr;
  }
  ZlibCalls calls;
  std::string missing;
  Bind(handle, "deflateInit_", calls.deflate_init, missing);
  Bind(handle, "deflate", calls.deflate, missing);
  Bind(handle, "deflateEnd", calls.deflate_end, missing);
  Bind(handle, "inflateInit_", calls.inflate_init, missing);
  Bind(handle, "inflate", calls.inflate, missing);
  Bind(handle, "inflateEnd", calls.inflate_end, missing);
  Bind(handle, "zError", calls.error_text, missing);
  Bind(handle, "compress2", calls.compress2, missing);
  Bind(handle, "compressBound", calls.compress_bound, missing);
  Bind(handle, "crc32", calls.crc32, missing);
  if (!missing.empty()) {
    g_error = what + ": it lacks " + missing;
    ::dlclose(handle);
    return nullptr;
  }
  g_calls = calls;
  g_loaded = true;
  g_error.clear();
  return &g_calls;
}

}  // namespace

const char* ZlibLibraryName() { return QUILBO_ZLIB_SONAME; }

std::string ZlibLoadError() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  return g_error;
}

}  // namespace host

// zlib's own entry points, as zlib.h declares them. A stream is only ever
// ended or run after its init succeeded, so those find zlib loaded.
extern "C" {

int ZEXPORT deflateInit_(z_streamp strm, int level, const char* version, int stream_size) {
  const host::ZlibCalls* z = host::Zlib();
  return z != nullptr ? z->deflate_init(strm, level, version, stream_size) : Z_MEM_ERROR;
}

int ZEXPORT deflate(z_streamp strm, int flush) {
  const host::ZlibCalls* z = host::Zlib();
  return z != nullptr ? z->deflate(strm, flush) : Z_STREAM_ERROR;
}

int ZEXPORT deflateEnd(z_streamp strm) {
  const host::ZlibCalls* z = host::Zlib();
  return z != nullptr ? z->deflate_end(strm) : Z_STREAM_ERROR;
}

int ZEXPORT inflateInit_(z_streamp strm, const char* version, int stream_size) {
  const host::ZlibCalls* z = host::Zlib();
  return z != nullptr ? z->inflate_init(strm, version, stream_size) : Z_MEM_ERROR;
}

int ZEXPORT inflate(z_streamp strm, int flush) {
  const host::ZlibCalls* z = host::Zlib();
  return z != nullptr ? z->inflate(strm, flush) : Z_STREAM_ERROR;
}

int ZEXPORT inflateEnd(z_streamp strm) {
  const host::ZlibCalls* z = host::Zlib();
  return z != nullptr ? z->inflate_end(strm) : Z_STREAM_ERROR;
}

const char* ZEXPORT zError(int err) {
  const host::ZlibCalls* z = host::Zlib();
  return z != nullptr ? z->error_text(err) : "zlib cannot be loaded";
}

int ZEXPORT compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen,
                      int level) {
  const host::ZlibCalls* z = host::Zlib();
  return z != nullptr ? z->compress2(dest, destLen, source, sourceLen, level) : Z_MEM_ERROR;
}

uLong ZEXPORT compressBound(uLong sourceLen) {
  const host::ZlibCalls* z = host::Zlib();
  // zlib's own bound, for when it cannot be asked: compress2 fails then
  // anyway.
  return z != nullptr ? z->compress_bound(sourceLen)
                      : sourceLen + (sourceLen >> 12) + (sourceLen >> 14) + (sourceLen >> 25) + 13;
}

uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len) {
  const host::ZlibCalls* z = host::Zlib();
  return z != nullptr ? z->crc32(crc, buf, len) : 0;
}

}  // extern "C"
