// zlib, loaded from the system's shared library the first time something
// compresses or inflates: a screen picture, or the telnet library's
// compression (which the door never agrees to). A door that makes neither
// starts without mapping zlib at all.
//
// The zlib calls the programs make are defined here, each loading the
// library on its first use and passing the call on. When zlib cannot be
// loaded they fail as zlib does when it runs out of memory, and
// ZlibLoadError says why.
#pragma once

#include <string>

namespace host {

// The name the library is loaded by (its soname).
const char* ZlibLibraryName();

// Why zlib could not be loaded ("cannot load zlib (libz.so.1): ..."), or
// empty when it is loaded or was never needed.
std::string ZlibLoadError();

}  // namespace host
