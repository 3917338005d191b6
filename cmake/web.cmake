# The web build: the program as WebAssembly in a page of our own (web/), shown on a
# canvas by the canvas device, driven by the page's keys. Built with the web preset
# (Debian's Emscripten, cmake/web-toolchain.cmake) into build/web/:
#   index.html, quorvane-page.js   the page and its glue
#   quorvane.js, quorvane.wasm     the program
#   quorvane_tours.js/.wasm        a test tool: the final tours of a seed table, in Node
# Nothing is fetched at build or run time.

# The core as the native build has it, with the page's canvas in place of the window
# (SDL2, libpng, the module loader) and of the GIF recorder (giflib, files). Of the
# terminal device it takes only the question to the terminal, which the run asks and
# a page answers with nothing; the rest is never linked.
quorvane_add_parts(core_objects ${QUORVANE_WEB_PARTS})
add_library(quorvane_web_core STATIC ${core_objects})
target_include_directories(quorvane_web_core PUBLIC src ${QUORVANE_GENERATED})

# Asyncify lets the program's loops give the browser its turn (canvas_device.cpp)
# without being turned inside out. The page runs each run through its entry
# (src/run/page_main.cpp), which returns the run's status, on the same instance: the
# runtime never exits. The page sets the program's environment (ENV) from its address
# and its words in the instance's memory before each run.
add_executable(quorvane src/run/page_main.cpp)
target_link_libraries(quorvane PRIVATE quorvane_web_core)
target_link_options(quorvane PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sENVIRONMENT=web
  -sINITIAL_MEMORY=16777216 -sFILESYSTEM=0
  -sEXPORTED_FUNCTIONS=_page_run,_page_seed,_page_heap_high_water,_page_heap_in_use,_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=ENV,ccall,stringToUTF8,lengthBytesUTF8)
set_target_properties(quorvane PROPERTIES SUFFIX ".js")

# The page: copied beside the program, as it is served (web/serve.py serves these and
# nothing else of the build folder). Its icons are the program's own, drawn by the
# native icon tool (tools/make_icon.cpp) and committed, since this build cannot run a
# native tool; after a change to the tool, remake them from the default build with
#   build/default/quorvane_make_icon 48 web/quorvane-48.png 256 web/quorvane-256.png
# (the web test fails while they differ from what the tool draws).
set(WEB_PAGE_FILES)
foreach(page_file index.html quorvane-page.js quorvane-48.png quorvane-256.png)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page_file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/${page_file}
      ${CMAKE_BINARY_DIR}/${page_file}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/${page_file})
  list(APPEND WEB_PAGE_FILES ${CMAKE_BINARY_DIR}/${page_file})
endforeach()
add_custom_target(quorvane_page_files ALL DEPENDS ${WEB_PAGE_FILES})
add_dependencies(quorvane quorvane_page_files)

# The same final tours as the native build prints (tests/web/tours.cpp), in Node.
add_executable(quorvane_tours tests/web/tours.cpp tests/support/in_process_run.cpp
  tests/support/test_sources.cpp)
target_include_directories(quorvane_tours PRIVATE tests/support)
target_link_libraries(quorvane_tours PRIVATE quorvane_web_core)
target_link_options(quorvane_tours PRIVATE -sENVIRONMENT=node -sEXIT_RUNTIME=1)
set_target_properties(quorvane_tours PROPERTIES SUFFIX ".js")
