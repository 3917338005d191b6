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
# The window's icon: the desktop icons' rendering at 64 x 64, written by the icon tool
# (cmake/install.cmake) as a table compiled into the module, so the window has its
# icon wherever the module lies, with no file to find at run time.
set(window_icon ${PROJECT_BINARY_DIR}/generated/window/window_icon.h)
add_custom_command(OUTPUT ${window_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated/window
  COMMAND quorvane_make_icon 64 ${window_icon}
  DEPENDS quorvane_make_icon VERBATIM)
target_sources(quorvane_window PRIVATE ${window_icon})
target_include_directories(quorvane_window PRIVATE ${PROJECT_BINARY_DIR}/generated/window)
set_target_properties(quorvane_window PROPERTIES
  OUTPUT_NAME quorvane-window PREFIX "" SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# Building the program builds what it opens.
add_dependencies(quorvane quorvane_window)
# Where the installed program looks for it: ../lib/quorvane/ from bin/.
install(TARGETS quorvane_window LIBRARY DESTINATION lib/quorvane)
