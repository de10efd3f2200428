#include "host/zlib_library.h"

#include <zlib.h>

#include <mutex>

#include "host/shared_library.h"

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

// The calls, loaded on the first use; nullptr when zlib cannot be loaded
// (tried again on the next use).
const ZlibCalls* Zlib() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  if (g_loaded) return &g_calls;
  const std::string what = std::string("cannot load zlib (") + QUILBO_ZLIB_SONAME + ")";
  // dlsym on this handle looks in zlib itself, never at the definitions
  // below, which the program puts first for everyone else.
  void* handle = OpenSharedLibrary(QUILBO_ZLIB_SONAME, what, g_error);
  if (handle == nullptr) return nullptr;
  ZlibCalls calls;
  std::string missing;
  BindSymbol(handle, "deflateInit_", calls.deflate_init, missing);
  BindSymbol(handle, "deflate", calls.deflate, missing);
  BindSymbol(handle, "deflateEnd", calls.deflate_end, missing);
  BindSymbol(handle, "inflateInit_", calls.inflate_init, missing);
  BindSymbol(handle, "inflate", calls.inflate, missing);
  BindSymbol(handle, "inflateEnd", calls.inflate_end, missing);
  BindSymbol(handle, "zError", calls.error_text, missing);
  BindSymbol(handle, "compress2", calls.compress2, missing);
  BindSymbol(handle, "compressBound", calls.compress_bound, missing);
  BindSymbol(handle, "crc32", calls.crc32, missing);
  if (!AllSymbolsBound(handle, what, missing, g_error)) return nullptr;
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
