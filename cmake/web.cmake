# The web build: the program as WebAssembly in a page of our own (web/), shown on a
# canvas by the canvas device, driven by the page's keys. Built with the web preset
# (Debian's Emscripten, cmake/web-toolchain.cmake) into build/web/:
#   index.html, quorvane-page.js   the page and its glue
#   quorvane.js, quorvane.wasm     the program
#   quorvane-worker.js, quorvane.webmanifest, the icons: the page installed, offline
#   NAME.br, NAME.gz               the text files and the program compressed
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
# and its words in the instance's memory before each run, and puts a file of sites a
# visitor chose in the instance's own files (FS, in memory), where QUORVANE_SITES
# names it, so that the program reads it as it reads any file.
add_executable(quorvane src/run/page_main.cpp)
target_link_libraries(quorvane PRIVATE quorvane_web_core)
target_link_options(quorvane PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sENVIRONMENT=web
  -sINITIAL_MEMORY=16777216 -sFORCE_FILESYSTEM=1
  -sEXPORTED_FUNCTIONS=_page_run,_page_seed,_page_heap_high_water,_page_heap_in_use,_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=ENV,FS,ccall,stringToUTF8,lengthBytesUTF8)
set_target_properties(quorvane PROPERTIES SUFFIX ".js")

# The page: copied beside the program, as it is served (web/serve.py serves these and
# nothing else of the build folder). Its icons are the program's own, drawn by the
# native icon tool (tools/make_icon.cpp) and committed, since this build cannot run a
# native tool; after a change to the tool, remake them from the default build with
#   cmake --build build/default --target remake_icons
# (the web test fails while they differ from what the tool draws).
set(WEB_PAGE_FILES)
foreach(page_file index.html quorvane-page.js quorvane.webmanifest quorvane-48.png
                  quorvane-192.png quorvane-256.png quorvane-512.png)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page_file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/${page_file}
      ${CMAKE_BINARY_DIR}/${page_file}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/${page_file})
  list(APPEND WEB_PAGE_FILES ${CMAKE_BINARY_DIR}/${page_file})
endforeach()
add_custom_target(quorvane_page_files ALL DEPENDS ${WEB_PAGE_FILES})
add_dependencies(quorvane quorvane_page_files)

# The service worker, named by a digest of every other file of the page (the program
# included), so that each build that changes any of them is a new worker with a cache
# of its own, which replaces the old on a visitor's next visit.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/quorvane-worker.js
  COMMAND ${CMAKE_COMMAND} -DWORKER=${CMAKE_CURRENT_SOURCE_DIR}/web/quorvane-worker.js
    -DOUT=${CMAKE_BINARY_DIR}/quorvane-worker.js
    "-DFILES=${WEB_PAGE_FILES};${CMAKE_BINARY_DIR}/quorvane.js;${CMAKE_BINARY_DIR}/quorvane.wasm"
    -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/web_build_name.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/quorvane-worker.js
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/web_build_name.cmake ${WEB_PAGE_FILES} quorvane
  VERBATIM)

# Compressed copies for slow links (web/serve.py sends the one a browser takes):
# gzip (without its name and time, so a build gives the same bytes) and brotli, both
# at their best compression. The PNGs are compressed already.
find_program(QUORVANE_GZIP gzip REQUIRED)
find_program(QUORVANE_BROTLI brotli REQUIRED) # Debian's brotli: scripts/setup.sh installs it
set(WEB_COMPRESSED)
foreach(served index.html quorvane-page.js quorvane.webmanifest quorvane-worker.js
               quorvane.js quorvane.wasm)
  set(file ${CMAKE_BINARY_DIR}/${served})
  if(served STREQUAL "quorvane.js" OR served STREQUAL "quorvane.wasm")
    set(source quorvane) # written by the program's link
  else()
    set(source ${file})
  endif()
  add_custom_command(OUTPUT ${file}.gz ${file}.br
    COMMAND ${QUORVANE_GZIP} -9 -n -k -f ${file}
    COMMAND ${QUORVANE_BROTLI} -q 11 -f -k -o ${file}.br ${file}
    DEPENDS ${source} VERBATIM)
  list(APPEND WEB_COMPRESSED ${file}.gz ${file}.br)
endforeach()
# Everything served: what scripts/web.sh builds.
add_custom_target(quorvane_served ALL DEPENDS ${CMAKE_BINARY_DIR}/quorvane-worker.js ${WEB_COMPRESSED})

# The same final tours as the native build prints (tests/web/tours.cpp), in Node.
add_executable(quorvane_tours tests/web/tours.cpp tests/support/in_process_run.cpp
  tests/support/test_sources.cpp)
target_include_directories(quorvane_tours PRIVATE tests/support)
target_link_libraries(quorvane_tours PRIVATE quorvane_web_core)
target_link_options(quorvane_tours PRIVATE -sENVIRONMENT=node -sEXIT_RUNTIME=1)
set_target_properties(quorvane_tours PROPERTIES SUFFIX ".js")
