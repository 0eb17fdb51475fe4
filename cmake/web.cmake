# The web page: the plan and the formats compiled to WebAssembly with the
# page's seam (build-web/web/dovrel.js and dovrel.wasm), and the page's files
# beside them, so that build-web/web can be served as it is. Included by the
# top-level CMakeLists.txt under Emscripten (emcmake cmake). The page holds
# the files itself, so the module has no file layer and no file system.
set(WEB_OUTPUT_DIR ${CMAKE_BINARY_DIR}/web)

# The zip reader inflates through the browser (shell/web/web_inflate.cpp).
add_executable(dovrel_web shell/web/web_seam.cpp shell/web/page_json.cpp
  shell/web/page_texts.cpp shell/web/web_inflate.cpp)
target_link_libraries(dovrel_web PRIVATE dovrel_plan)
target_compile_options(dovrel_web PRIVATE -Werror=switch)
target_compile_definitions(dovrel_web PRIVATE DOVREL_VERSION="${PROJECT_VERSION}")
set_target_properties(dovrel_web PROPERTIES OUTPUT_NAME dovrel SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${WEB_OUTPUT_DIR})
# Emscripten's JavaScript optimiser runs on Node at the link and needs
# Debian's acorn module, so a plain `emcmake cmake` build finds it too.
set_property(TARGET dovrel_web PROPERTY CXX_LINKER_LAUNCHER
  ${CMAKE_COMMAND} -E env "NODE_PATH=/usr/share/nodejs:$ENV{NODE_PATH}")
# The module is a factory (createDovrel) that the page, Node and the
# worker that makes patches (make_worker.js) load;
# it grows its memory for the largest patch and its image.
# Asyncify lets the zip reader wait for the browser's inflate; nothing on
# that path is called through a pointer, and leaving such calls out keeps
# the module 15 KiB (gzipped) smaller.
target_link_options(dovrel_web PRIVATE
  -sASYNCIFY
  -sASYNCIFY_IGNORE_INDIRECT
  -sMODULARIZE
  -sEXPORT_NAME=createDovrel
  -sENVIRONMENT=web,worker,node
  -sALLOW_MEMORY_GROWTH
  -sEXPORTED_RUNTIME_METHODS=ccall
  -sFILESYSTEM=0)

# The page's own files, copied again whenever one changes: the service
# worker that keeps them for offline use, and the manifest that makes the
# page an app a phone can put on its home screen.
foreach(page_file index.html dovrel.css page.mjs patch_runner.mjs
    make_worker.js service_worker.js dovrel.webmanifest)
  configure_file(shell/web/${page_file} ${WEB_OUTPUT_DIR}/${page_file} COPYONLY)
endforeach()
configure_file(resources/funsound.wav ${WEB_OUTPUT_DIR}/funsound.wav COPYONLY)
configure_file(resources/dovrel.ico ${WEB_OUTPUT_DIR}/dovrel.ico COPYONLY)
# The manifest's icon: the icon file's 256-pixel image, which is a PNG.
# Emscripten runs on Python, so Python is there.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${WEB_OUTPUT_DIR}/dovrel-256.png
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/shell/web/largest_icon.py
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/dovrel.ico ${WEB_OUTPUT_DIR}/dovrel-256.png
  DEPENDS shell/web/largest_icon.py resources/dovrel.ico
  COMMENT "The web page's 256-pixel icon")
add_custom_target(dovrel_web_icon ALL DEPENDS ${WEB_OUTPUT_DIR}/dovrel-256.png)
