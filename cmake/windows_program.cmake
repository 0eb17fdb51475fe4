# The Windows program, Dovrel.exe, its Wine test driver and the zip for
# Windows users. Included by the top-level CMakeLists.txt on Windows targets.
enable_language(RC)

# Link the C and C++ runtimes and winpthread into the program, so that it
# needs nothing on a clean Windows but the system's own DLLs.
set(DOVREL_STATIC_RUNTIME -static -static-libgcc -static-libstdc++ -s)

# The zip reader's inflate: MinGW-w64's zlib (libz-mingw-w64-dev), its static
# library named by file, so that no zlib DLL is imported.
find_library(DOVREL_STATIC_ZLIB NAMES libz.a)
if(NOT DOVREL_STATIC_ZLIB)
  message(FATAL_ERROR "MinGW-w64's static zlib was not found: install "
    "libz-mingw-w64-dev (scripts/install_deps.sh --all)")
endif()
target_link_libraries(dovrel_formats PUBLIC ${DOVREL_STATIC_ZLIB})

add_executable(Dovrel WIN32
  shell/win32_main.cpp
  shell/win32_seam.cpp
  shell/win32_text.cpp
  resources/dovrel.rc)
target_link_libraries(Dovrel PRIVATE
  dovrel_command comctl32 comdlg32 shell32 winmm gdi32 user32)
target_link_options(Dovrel PRIVATE ${DOVREL_STATIC_RUNTIME})
# The system's wide calls throughout; the SDK's macros (IDC_ARROW) with them.
target_compile_definitions(Dovrel PRIVATE UNICODE _UNICODE)
# The help names the version: resources/version.h, made below.
target_include_directories(Dovrel PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/resources)

# The version block and the manifest carry the project's version, four
# numbers with the missing ones 0.
set(DOVREL_VERSION_PARTS ${PROJECT_VERSION_MAJOR})
foreach(part MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND DOVREL_VERSION_PARTS 0)
  else()
    list(APPEND DOVREL_VERSION_PARTS ${PROJECT_VERSION_${part}})
  endif()
endforeach()
string(REPLACE ";" "," DOVREL_VERSION_NUMBERS "${DOVREL_VERSION_PARTS}")
string(REPLACE ";" "." DOVREL_VERSION_DOTTED "${DOVREL_VERSION_PARTS}")
configure_file(resources/version.h.in resources/version.h @ONLY)
configure_file(resources/dovrel.manifest.in resources/dovrel.manifest @ONLY)
# windres finds the icon and the sound beside the script, the version header
# and the manifest in the build folder.
set_property(SOURCE resources/dovrel.rc APPEND PROPERTY INCLUDE_DIRECTORIES
  ${CMAKE_CURRENT_SOURCE_DIR}/resources ${CMAKE_CURRENT_BINARY_DIR}/resources)
set_property(SOURCE resources/dovrel.rc APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/dovrel.ico
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/funsound.wav
  ${CMAKE_CURRENT_BINARY_DIR}/resources/version.h
  ${CMAKE_CURRENT_BINARY_DIR}/resources/dovrel.manifest)

# The console program that works Dovrel.exe under Wine (scripts/test_wine.sh):
# GoogleTest, built here from Debian's googletest sources. Not built unless
# asked for (the wine-tests preset).
option(DOVREL_WINE_DRIVER "Build the Wine test driver" OFF)
set(DOVREL_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH
  "GoogleTest's sources, for the Wine driver")
if(DOVREL_WINE_DRIVER)
  if(NOT EXISTS ${DOVREL_GTEST_SOURCE}/src/gtest-all.cc)
    message(FATAL_ERROR "GoogleTest's sources are not in "
      "${DOVREL_GTEST_SOURCE}: install googletest (scripts/install_deps.sh)")
  endif()
  add_library(dovrel_wine_gtest STATIC ${DOVREL_GTEST_SOURCE}/src/gtest-all.cc)
  target_include_directories(dovrel_wine_gtest SYSTEM PUBLIC
    ${DOVREL_GTEST_SOURCE}/include PRIVATE ${DOVREL_GTEST_SOURCE})
  set_target_properties(dovrel_wine_gtest PROPERTIES
    COMPILE_WARNING_AS_ERROR OFF)
  add_executable(dovrel_wine_driver
    tests/wine/driver_main.cpp tests/wine/window_access.cpp
    tests/wine/expectations.cpp tests/wine/driver_support.cpp
    tests/wine/cases_resources.cpp tests/wine/cases_window.cpp
    tests/wine/cases_choices.cpp tests/wine/cases_runs.cpp
    tests/wine/cases_faults.cpp
    tests/rom_model.cpp tests/patch_encoders.cpp tests/zip_encoder.cpp
    shell/win32_text.cpp
    tests/wine/wine_driver.rc)
  set_property(SOURCE tests/wine/wine_driver.rc APPEND PROPERTY
    INCLUDE_DIRECTORIES ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine)
  set_property(SOURCE tests/wine/wine_driver.rc APPEND PROPERTY
    OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine/wine_driver.manifest)
  # The window's texts, read from the sources, with the version they name.
  target_include_directories(dovrel_wine_driver PRIVATE
    ${CMAKE_CURRENT_BINARY_DIR}/resources)
  # The version the program's version block must carry.
  target_compile_definitions(dovrel_wine_driver PRIVATE
    DOVREL_VERSION="${PROJECT_VERSION}")
  # The message table's texts come with the command's library.
  target_link_libraries(dovrel_wine_driver PRIVATE dovrel_wine_gtest
    dovrel_command comctl32 comdlg32 shell32 version gdi32 user32)
  target_link_options(dovrel_wine_driver PRIVATE ${DOVREL_STATIC_RUNTIME})
  # Hooks the driver sets on Dovrel's thread, to drop files on its window
  # and to refuse it a window. Undecorated names, for GetProcAddress.
  add_library(dovrel_hooks SHARED tests/wine/dovrel_hooks.cpp)
  set_target_properties(dovrel_hooks PROPERTIES PREFIX "")
  target_link_libraries(dovrel_hooks PRIVATE dovrel_project user32)
  target_link_options(dovrel_hooks PRIVATE ${DOVREL_STATIC_RUNTIME}
    -Wl,--kill-at)
endif()

# cpack makes Dovrel-<version>-win32.zip: the program and how to use it.
install(TARGETS Dovrel RUNTIME DESTINATION .)
# Windows line endings, for Notepad.
configure_file(resources/HOW_TO_USE.txt HOW_TO_USE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/HOW_TO_USE.txt DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "Dovrel-${PROJECT_VERSION}-win32")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
