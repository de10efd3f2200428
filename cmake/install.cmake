# Installation and the Debian package.
#
#   cmake --install BUILD --prefix /usr/local      (DESTDIR honoured)
#   cd BUILD && cpack -G DEB                       (make deb)
#
# The programs go to bin/, the manuals to share/man/man1/, the sample door
# directory to share/quilbo/demo/, and the README, the sysop's guide, the
# licence (as copyright) and the changelog to share/doc/quilbo/.
include(GNUInstallDirs)

# Installing (and so packaging) takes the programs as they are built; it
# does not build every test and benchmark first. `make install` and
# `make deb` build the release tree before they install.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS quilbo quilbo-spy doorctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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
foreach(page quilbo.1 quilbo-spy.1 doorctl.1)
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

# The Debian package. Its dependencies are worked out by dpkg-shlibdeps from
# the libraries the programs actually link.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quilbo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quilbo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door that shows the caller a random tagline")
set(CPACK_PACKAGE_DESCRIPTION
    "Quilbo is a BBS door for Linux. The BBS starts it for one caller; it types\n\
a random tagline in colour, waits at an animated prompt, says goodbye and\n\
hands the caller back. It reads the drop files of the common BBS families\n\
(DOOR.SYS, DOOR32.SYS, DORINFOx.DEF, CHAIN.TXT, PCBOARD.SYS and others),\n\
talks to the caller over standard I/O, an inherited socket, TCP or a serial\n\
port, and mirrors everything on the sysop's terminal. quilbo-spy attaches\n\
to any running node from any terminal: watch, sysop keys and chat.")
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
list(JOIN quilbo_loaded_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "unifont")
set(QUILBO_DEB_MAINTAINER "Quilbo maintainers <quilbo@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILBO_DEB_MAINTAINER}")
include(CPack)
