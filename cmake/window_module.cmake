# The window module, quorvane-window.so: the window device and the screenshot, the only
# code that needs SDL2 and libpng. The program opens it at run time when a display is
# named (src/platform/window_loader.cpp), so neither the core library nor the program
# links either library, and a run on a terminal or a pipe starts without them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
find_package(PNG REQUIRED)

# Key translation, window arithmetic and the PNG writer: built once, linked into the
# module and, directly, into the unit tests and the test tools.
add_library(quorvane_window_parts STATIC
  src/platform/window_keys.cpp src/platform/window_scale.cpp src/platform/screenshot.cpp
  src/platform/numbered_file.cpp)
target_include_directories(quorvane_window_parts PUBLIC src)
target_link_libraries(quorvane_window_parts PUBLIC PkgConfig::SDL2 PNG::PNG)
set_target_properties(quorvane_window_parts PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The module links nothing of the program: what has state it reaches through the table
# handed to its entry point; the two constant tables it reads it carries itself.
# --no-undefined turns a stray use of the program's own symbols into a link error.
add_library(quorvane_window MODULE
  src/platform/window_device.cpp src/platform/code_page.cpp src/platform/palette.cpp)
target_link_libraries(quorvane_window PRIVATE quorvane_window_parts)
target_link_options(quorvane_window PRIVATE -Wl,--no-undefined)
set_target_properties(quorvane_window PROPERTIES
  OUTPUT_NAME quorvane-window PREFIX "" SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# Building the program builds what it opens.
add_dependencies(quorvane quorvane_window)
# Where the installed program looks for it: ../lib/quorvane/ from bin/.
install(TARGETS quorvane_window LIBRARY DESTINATION lib/quorvane)
