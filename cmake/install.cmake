# Installation and the Debian package.
#
#   cmake --install BUILD --prefix /usr/local      (DESTDIR honoured)
#   cd BUILD && cpack -G DEB                       (make deb)
#
# The programs go to bin/, the manuals to share/man/man1/, the sample door
# directory to share/quilbo/demo/, and the README, the sysop's guide, the
# licence (as copyright) and the changelog to share/doc/quilbo/.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Two packages: quilbo (the programs, for the sysop) and libquilbo-dev (the
# kit as a library, for door authors). What names no component is the
# programs'.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME Runtime)

# Installing (and so packaging) takes the programs as they are built; it
# does not build every test and benchmark first. `make install` and
# `make deb` build the release tree before they install.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS quilbo quilbo-spy doorctl quilbo-oneliners RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manuals and the changelog are installed compressed, as Debian keeps
# them (gzip -9n: no name or time stamp inside, so the same page gives the
# same bytes).
find_program(QUILBO_GZIP gzip REQUIRED)
function(quilbo_gzip source packed)
  get_filename_component(dir ${packed} DIRECTORY)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${QUILBO_GZIP} -9n -c ${source} > ${packed}
    DEPENDS ${source}
    VERBATIM)
endfunction()
set(quilbo_manuals)
foreach(page quilbo.1 quilbo-spy.1 doorctl.1 quilbo-oneliners.1)
  quilbo_gzip(${CMAKE_SOURCE_DIR}/docs/${page} ${CMAKE_BINARY_DIR}/man/${page}.gz)
  list(APPEND quilbo_manuals ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
set(quilbo_changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
quilbo_gzip(${CMAKE_SOURCE_DIR}/cmake/debian/changelog ${quilbo_changelog})
add_custom_target(manuals ALL DEPENDS ${quilbo_manuals} ${quilbo_changelog})
install(FILES ${quilbo_manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The sample door directory is installed as a whole, whatever it holds, with
# its files' own permissions (a helper script stays executable).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/demo/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quilbo/demo
        USE_SOURCE_PERMISSIONS)

# The README links the guide and its pictures under docs/ and the licence
# beside it; installed, they all stand in the one documentation directory
# and the licence is named copyright, so its links are written for that.
file(READ ${CMAKE_SOURCE_DIR}/README.md quilbo_readme)
string(REPLACE "](docs/" "](" quilbo_readme "${quilbo_readme}")
string(REPLACE "](LICENSE)" "](copyright)" quilbo_readme "${quilbo_readme}")
file(WRITE ${CMAKE_BINARY_DIR}/doc/README.md "${quilbo_readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)

install(FILES ${CMAKE_SOURCE_DIR}/docs/bbs-setup.md ${CMAKE_BINARY_DIR}/doc/README.md
              ${quilbo_changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
# The guide's pictures, beside it as it links them; the record of the files
# they were made from belongs to the source tree, not to the documentation.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR}
        PATTERN "inputs.sha256" EXCLUDE)

# The kit for door authors: the library and its test support, the headers,
# the CMake package (find_package(Quilbo) gives Quilbo::quilbo and
# Quilbo::testing) and the pkg-config files (quilbo, quilbo-testing), the
# guide to writing a door and the one-liner wall's source as its example.
# Both the package files find the kit from where they are installed, so
# the tree can be moved (or staged under DESTDIR) as a whole.
# The library and the package files go to the multiarch directory where
# the system has one (lib/x86_64-linux-gnu), as they are for one
# architecture; pkg-config and CMake look there under /usr and /usr/local.
set(QUILBO_LIBDIR ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(QUILBO_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(QUILBO_CMAKE_DIR ${QUILBO_LIBDIR}/cmake/Quilbo)
set(QUILBO_SANITIZE_FLAGS "")
if(QUILBO_SANITIZE)
  set(QUILBO_SANITIZE_FLAGS "-fsanitize=address,undefined")
endif()
set(QUILBO_SANITIZE_FLAGS_PC "${QUILBO_SANITIZE_FLAGS}")
set(QUILBO_PC_DL "")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND QUILBO_PC_DL " -l${lib}")
endforeach()
string(STRIP "${QUILBO_PC_DL}" QUILBO_PC_DL)
file(RELATIVE_PATH QUILBO_PC_TO_PREFIX /prefix/${QUILBO_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QUILBO_PC_TO_PREFIX "${QUILBO_PC_TO_PREFIX}")
install(TARGETS quilbo_library quilbo_testing_library ARCHIVE DESTINATION ${QUILBO_LIBDIR}
        COMPONENT Development)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/quilbo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT Development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QuilboConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/QuilboConfig.cmake
                              INSTALL_DESTINATION ${QUILBO_CMAKE_DIR})
# Before 1.0 a minor release may change the interface; after it, only a
# major one (see include/quilbo/version.h).
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(quilbo_compatibility SameMinorVersion)
else()
  set(quilbo_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/QuilboConfigVersion.cmake
                                 COMPATIBILITY ${quilbo_compatibility})
install(FILES ${CMAKE_BINARY_DIR}/package/QuilboConfig.cmake
              ${CMAKE_BINARY_DIR}/package/QuilboConfigVersion.cmake
        DESTINATION ${QUILBO_CMAKE_DIR} COMPONENT Development)
configure_file(${CMAKE_SOURCE_DIR}/cmake/quilbo.pc.in ${CMAKE_BINARY_DIR}/package/quilbo.pc @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/quilbo-testing.pc.in
               ${CMAKE_BINARY_DIR}/package/quilbo-testing.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/quilbo.pc ${CMAKE_BINARY_DIR}/package/quilbo-testing.pc
        DESTINATION ${QUILBO_LIBDIR}/pkgconfig COMPONENT Development)
set(QUILBO_DEV_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/libquilbo-dev)
install(FILES ${CMAKE_SOURCE_DIR}/docs/writing-a-door.md ${quilbo_changelog}
        DESTINATION ${QUILBO_DEV_DOCDIR} COMPONENT Development)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${QUILBO_DEV_DOCDIR} RENAME copyright
        COMPONENT Development)
install(FILES ${CMAKE_SOURCE_DIR}/examples/oneliners/oneliners.cc
              ${CMAKE_SOURCE_DIR}/examples/oneliners/CMakeLists.txt
              ${CMAKE_SOURCE_DIR}/examples/oneliners/Makefile
        DESTINATION ${QUILBO_DEV_DOCDIR}/examples/oneliners COMPONENT Development)

# The Debian packages. The programs' dependencies are worked out by
# dpkg-shlibdeps from the libraries they actually link.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quilbo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quilbo")
# Each package's description starts with its summary line (CPack would put
# one summary in front of both).
set(CPACK_PACKAGE_DESCRIPTION
    "BBS door that shows the caller a random tagline\n\
Quilbo is a BBS door for Linux. The BBS starts it for one caller; it types\n\
a random tagline in colour, waits at an animated prompt, says goodbye and\n\
hands the caller back. It reads the drop files of the common BBS families\n\
(DOOR.SYS, DOOR32.SYS, DORINFOx.DEF, CHAIN.TXT, PCBOARD.SYS and others),\n\
talks to the caller over standard I/O, an inherited socket, TCP or a serial\n\
port, and mirrors everything on the sysop's terminal. quilbo-spy attaches\n\
to any running node from any terminal: watch, sysop keys and chat.\n\
.\n\
quilbo-oneliners, a one-liner wall, is a second door on the same kit.")
# What the programs link in rather than depend on (see QUILBO_STATIC_LIBS):
# said in the description, since no dependency says it.
if(QUILBO_LINKED_IN)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
         "\n.\nThe programs have ${QUILBO_LINKED_IN} linked in, so that a door\n\
starts quickly.")
endif()
string(APPEND CPACK_PACKAGE_DESCRIPTION
       "\n.\nThey load ncurses (${QUILBO_NCURSES_SONAME}) when a sysop's screen is\n\
opened and zlib (${QUILBO_ZLIB_SONAME}) when a screen picture is made.")

# The libraries loaded when first used are no link that dpkg-shlibdeps can
# see: the package depends on the packages that ship them on this system,
# at the versions their shlibs files ask for (what dpkg-shlibdeps would
# have written had they been linked).
function(quilbo_loaded_dependency soname out)
  set(${out} "" PARENT_SCOPE)
  execute_process(COMMAND dpkg-query -S "*/${soname}" OUTPUT_VARIABLE owner
                  ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT owner MATCHES "^([^:, ]+)")
    message(WARNING "No installed package ships ${soname}: the package does not depend on it")
    return()
  endif()
  set(package ${CMAKE_MATCH_1})
  set(dependency ${package})
  execute_process(COMMAND dpkg-query --control-show ${package} shlibs OUTPUT_VARIABLE shlibs
                  ERROR_QUIET RESULT_VARIABLE failed)
  # "libz.so.1" is listed as "libz 1 zlib1g (>= 1:1.2.3.3.dfsg-1)".
  if(NOT failed AND soname MATCHES "^(.+)\\.so\\.([0-9]+)$")
    set(major ${CMAKE_MATCH_2})
    string(REPLACE "+" "\\+" library "${CMAKE_MATCH_1}")
    if(shlibs MATCHES "(^|\n)${library} ${major} ([^\n]+)")
      set(dependency "${CMAKE_MATCH_2}")
    endif()
  endif()
  set(${out} "${dependency}" PARENT_SCOPE)
endfunction()
set(quilbo_loaded_depends)
foreach(soname ${QUILBO_NCURSES_SONAME} ${QUILBO_ZLIB_SONAME})
  quilbo_loaded_dependency(${soname} dependency)
  if(dependency)
    list(APPEND quilbo_loaded_depends "${dependency}")
  endif()
endforeach()
list(JOIN quilbo_loaded_depends ", " CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "quilbo")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "libquilbo-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libtelnet-dev, pkgconf | pkg-config")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "Quilbo BBS door kit: a library to build doors on\n\
The door kit under the Quilbo door, as a static library with its headers,\n\
a CMake package (find_package(Quilbo)) and a pkg-config file. A door on it\n\
gets the drop files of ten BBS families, three serial drivers and every\n\
line kind of Linux (standard I/O, sockets, TCP, serial ports, telnet), the\n\
sysop's status line, keys and chat, the session log, the idle limit and\n\
the console quilbo-spy watches, and writes only its own flow. A test\n\
support library runs a door's flow in-process in virtual time. The guide\n\
to writing a door and the one-liner wall's source come with it.")
# Both packages are built from the one source.
set(CPACK_DEBIAN_PACKAGE_SOURCE "quilbo")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "unifont")
set(QUILBO_DEB_MAINTAINER "Quilbo maintainers <quilbo@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILBO_DEB_MAINTAINER}")
include(CPack)
