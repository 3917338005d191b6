# Toolchain of the web build: Debian's Emscripten, with the two things it needs from
# its surroundings set here, so that configuring, building and the compiler checks in
# between all see them.
#  - NODE_PATH: Emscripten's tools run under Node.js and need the JavaScript modules
#    Debian installs for them (acorn and others) in /usr/share/nodejs; a node that is
#    not Debian's does not look there by itself.
#  - EM_CACHE: a cache of our own in the build tree. Debian's cache is read-only and
#    frozen; ours mirrors it with symbolic links (a few megabytes), so the compiler
#    can take its lock and nothing is ever fetched or rebuilt.
set(QUORVANE_DEBIAN_EMSCRIPTEN /usr/share/emscripten)
set(QUORVANE_NODE_PATH /usr/share/nodejs)
if(NOT EXISTS ${QUORVANE_NODE_PATH}/acorn)
  message(FATAL_ERROR "Emscripten's JavaScript modules are missing from ${QUORVANE_NODE_PATH} "
                      "(scripts/setup.sh --web installs Debian's emscripten)")
endif()
set(QUORVANE_EM_CACHE ${CMAKE_BINARY_DIR}/emcache)
# The compiler checks configure a project of their own below the build tree: they use
# the cache of the build they belong to.
if(CMAKE_BINARY_DIR MATCHES "^(.*)/CMakeFiles/CMakeScratch/|^(.*)/CMakeFiles/CMakeTmp")
  string(REGEX REPLACE "/CMakeFiles/.*$" "" QUORVANE_OUTER_BUILD ${CMAKE_BINARY_DIR})
  set(QUORVANE_EM_CACHE ${QUORVANE_OUTER_BUILD}/emcache)
endif()
if(NOT EXISTS ${QUORVANE_EM_CACHE}/sysroot_install.stamp)
  file(REMOVE_RECURSE ${QUORVANE_EM_CACHE})
  execute_process(COMMAND cp -rs ${QUORVANE_DEBIAN_EMSCRIPTEN}/cache ${QUORVANE_EM_CACHE}
                  RESULT_VARIABLE QUORVANE_CACHE_RESULT)
  if(NOT QUORVANE_CACHE_RESULT EQUAL 0)
    message(FATAL_ERROR "cannot mirror Emscripten's cache into ${QUORVANE_EM_CACHE}")
  endif()
endif()
set(ENV{NODE_PATH} ${QUORVANE_NODE_PATH})
set(ENV{EM_CACHE} ${QUORVANE_EM_CACHE})
# The build itself runs the compiler outside this process: the same two settings
# reach it through a launcher.
set(CMAKE_CXX_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -E env NODE_PATH=${QUORVANE_NODE_PATH} EM_CACHE=${QUORVANE_EM_CACHE})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
include(${QUORVANE_DEBIAN_EMSCRIPTEN}/cmake/Modules/Platform/Emscripten.cmake)
