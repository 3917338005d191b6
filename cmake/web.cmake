# The web build: the program as WebAssembly in a page of our own (web/), shown on a
# canvas by the canvas device, driven by the page's keys. Built with the web preset
# (Debian's Emscripten, cmake/web-toolchain.cmake) into build/web/:
#   index.html, quorvane-page.js   the page and its glue
#   quorvane.js, quorvane.wasm     the program
#   quorvane_tours.js/.wasm        a test tool: the final tours of a seed table, in Node
# Nothing is fetched at build or run time.

# The core as the native build has it, without the window (SDL2, libpng, the module
# loader) and the GIF recorder (giflib, files): the page's canvas takes their place.
file(GLOB WEB_CORE_SOURCES CONFIGURE_DEPENDS
  src/run/*.cpp src/sites/*.cpp src/search/*.cpp src/display/*.cpp src/platform/*.cpp)
list(REMOVE_ITEM WEB_CORE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/run/main.cpp)
list(FILTER WEB_CORE_SOURCES EXCLUDE REGEX
  "/src/platform/(window_[a-z_]*|screenshot|recording|kitty_image)\\.cpp$")

add_library(quorvane_web_core STATIC ${WEB_CORE_SOURCES})
target_include_directories(quorvane_web_core PUBLIC src)
# The version, from the one source the native build writes it from.
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvane_version.h.in
  ${PROJECT_BINARY_DIR}/generated/quorvane_version.h @ONLY)
target_include_directories(quorvane_web_core PUBLIC ${PROJECT_BINARY_DIR}/generated)

# Asyncify lets the program's loops give the browser its turn (canvas_device.cpp)
# without being turned inside out. The program's state lives once per page: a run
# ends with exit(), which reports its status to the page (EXIT_RUNTIME).
add_executable(quorvane src/run/main.cpp)
target_link_libraries(quorvane PRIVATE quorvane_web_core)
target_link_options(quorvane PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sEXIT_RUNTIME=1 -sENVIRONMENT=web
  -sINITIAL_MEMORY=16777216)
set_target_properties(quorvane PROPERTIES SUFFIX ".js")

# The page: copied beside the program, as it is served.
set(WEB_PAGE_FILES)
foreach(page_file index.html quorvane-page.js)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page_file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/${page_file}
      ${CMAKE_BINARY_DIR}/${page_file}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/${page_file})
  list(APPEND WEB_PAGE_FILES ${CMAKE_BINARY_DIR}/${page_file})
endforeach()
add_custom_target(quorvane_page ALL DEPENDS ${WEB_PAGE_FILES})
add_dependencies(quorvane quorvane_page)

# The same final tours as the native build prints (tests/web/tours.cpp), in Node.
add_executable(quorvane_tours tests/web/tours.cpp)
target_link_libraries(quorvane_tours PRIVATE quorvane_web_core)
target_link_options(quorvane_tours PRIVATE -sENVIRONMENT=node -sEXIT_RUNTIME=1)
set_target_properties(quorvane_tours PROPERTIES SUFFIX ".js")
