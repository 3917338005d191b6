# The program's version: its one source is project(VERSION) in CMakeLists.txt, written
# here into the header the program reads (src/display/version.h), for every build
# (native, fuzz, web). The manual page takes it too (cmake/install.cmake), and
# debian/changelog is held to it by the package test.
set(QUORVANE_GENERATED ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvane_version.h.in
  ${QUORVANE_GENERATED}/quorvane_version.h @ONLY)
