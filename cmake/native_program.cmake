# The terminal program dovrel, its manual page, `cmake --install` and the
# Debian package that cpack makes. Included by the top-level CMakeLists.txt
# on every target but Windows, which has its own program and zip.
include(GNUInstallDirs)

# The zip reader inflates with the system's zlib (zlib1g-dev).
find_package(ZLIB REQUIRED)
target_link_libraries(dovrel_formats PUBLIC ZLIB::ZLIB)

# The options apart from the program, so that the tests link them alone.
add_library(dovrel_terminal_options STATIC shell/terminal_options.cpp
  shell/terminal_text.cpp)
target_link_libraries(dovrel_terminal_options PUBLIC dovrel_project)
target_compile_definitions(dovrel_terminal_options
  PRIVATE DOVREL_VERSION="${PROJECT_VERSION}")

add_executable(dovrel shell/terminal_main.cpp shell/terminal_seam.cpp
  shell/terminal_info.cpp shell/terminal_create.cpp)
target_link_libraries(dovrel PRIVATE dovrel_terminal_options dovrel_command)
# The C++ runtime stays shared, as every Debian program has it: carrying our
# own copy saved under a millisecond of each start, and a system copy gets
# the system's fixes.
# The hardening a Debian program has: checked buffer calls where the
# compiler can see the sizes (optimised builds only, where glibc offers
# them; not under the sanitizers, which check every call themselves), and
# the relocations read-only from the start.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  foreach(target dovrel dovrel_terminal_options dovrel_command dovrel_engine
      dovrel_plan dovrel_formats)
    target_compile_definitions(${target} PRIVATE
      $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endforeach()
endif()
target_link_options(dovrel PRIVATE -Wl,-z,relro,-z,now)

# The package's maintainer, named in its control file and changelog.
set(DOVREL_MAINTAINER "Dovrel developers <dovrel@example.org>")

# The manual page and the changelog name the version; both are compressed
# reproducibly (no name, no time), as a Debian package holds them.
find_program(DOVREL_GZIP gzip)
if(NOT DOVREL_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the manual page")
endif()
configure_file(shell/dovrel.1 dovrel.1 @ONLY)
configure_file(cmake/debian/changelog changelog @ONLY)

# The copyright file says what LICENSE says, in the package's own layout:
# the notice's holder, then the licence's text indented, "." for a blank line.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
file(STRINGS LICENSE DOVREL_COPYRIGHT REGEX "^Copyright \\(c\\) ")
string(REGEX REPLACE "^Copyright \\(c\\) " "" DOVREL_COPYRIGHT
  "${DOVREL_COPYRIGHT}")
file(READ LICENSE DOVREL_LICENSE_TEXT)
string(REGEX REPLACE "^.*\n(Permission is hereby)" "\\1" DOVREL_LICENSE_TEXT
  "${DOVREL_LICENSE_TEXT}")
string(STRIP "${DOVREL_LICENSE_TEXT}" DOVREL_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" DOVREL_LICENSE_TEXT "${DOVREL_LICENSE_TEXT}")
string(REPLACE "\n" "\n " DOVREL_LICENSE_TEXT " ${DOVREL_LICENSE_TEXT}")
configure_file(cmake/debian/copyright.in copyright @ONLY)

add_custom_command(
  OUTPUT dovrel.1.gz changelog.gz
  COMMAND ${DOVREL_GZIP} -9nkf dovrel.1 changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/dovrel.1
    ${CMAKE_CURRENT_BINARY_DIR}/changelog
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  VERBATIM)
add_custom_target(dovrel_documents ALL DEPENDS dovrel.1.gz changelog.gz)

set(DOVREL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/dovrel)
install(TARGETS dovrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dovrel.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright
  ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${DOVREL_DOC_DIR})

# cpack makes dovrel_<version>_<arch>.deb, installing all of it under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dovrel)
set(CPACK_PACKAGE_CONTACT "${DOVREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DOVREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "patcher for EarthBound ROM images (IPS, BPS and UPS)")
set(CPACK_PACKAGE_DESCRIPTION
  "Dovrel applies a patch to a ROM image of the SNES game EarthBound. It
checks the whole patch first, offers a backup beside the ROM, adds or removes
the copier header when the patch needs it, grows the ROM to the 4 or 6 MiB
layout, and replaces the ROM with the finished result in one step, so an
interrupted run never leaves a half patched ROM.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries it links against, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
