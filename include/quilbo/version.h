// The version of the Quilbo door kit these headers belong to.
//
// The kit follows semantic versioning. From 1.0 on, a door that builds
// against one release builds and behaves the same against every later
// release with the same major number; before 1.0 the promise holds within
// a minor series (every 0.1.x for a door written for 0.1.0). A change that
// breaks it raises the major number (before 1.0, the minor number), and
// the package's find_package version check says so. Only what the headers
// under quilbo/ declare is covered; the kit links statically, so a door
// that is already built keeps the kit it was built with.
#pragma once

#define QUILBO_VERSION_MAJOR 0
#define QUILBO_VERSION_MINOR 1
#define QUILBO_VERSION_PATCH 0
#define QUILBO_VERSION_STRING "0.1.0"

// True when these headers are at least the version given:
// #if QUILBO_VERSION_AT_LEAST(0, 2, 0)
#define QUILBO_VERSION_AT_LEAST(major, minor, patch)                                        \
  ((QUILBO_VERSION_MAJOR * 1000000 + QUILBO_VERSION_MINOR * 1000 + QUILBO_VERSION_PATCH) >= \
   ((major)*1000000 + (minor)*1000 + (patch)))

namespace quilbo {

// The version of the kit the program is linked with, "0.1.0".
const char* KitVersion();

}  // namespace quilbo
