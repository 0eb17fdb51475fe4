# The terminal program dovrel, its manual page, `cmake --install` and the
# Debian package that cpack makes. Included by the top-level CMakeLists.txt
# on every target but Windows, which has its own program and zip.
include(GNUInstallDirs)

# The options apart from the program, so that the tests link them alone.
add_library(dovrel_terminal_options STATIC shell/terminal_options.cpp)
target_compile_definitions(dovrel_terminal_options
  PRIVATE DOVREL_VERSION="${PROJECT_VERSION}")

add_executable(dovrel shell/terminal_main.cpp shell/terminal_seam.cpp)
target_link_libraries(dovrel PRIVATE dovrel_terminal_options dovrel_command)
# A run is a short process: loading and relocating the shared C++ runtime at
# each start costs more than the patch's records. Only the C library stays
# shared.
target_link_options(dovrel PRIVATE -static-libstdc++ -static-libgcc)

# The manual page names the version it describes.
configure_file(shell/dovrel.1 dovrel.1 @ONLY)
install(TARGETS dovrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dovrel.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# cpack makes dovrel_<version>_<arch>.deb, installing both under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dovrel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "applies IPS patches to EarthBound ROM images in place")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Dovrel developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries it links against (only the C library), found by
# dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
