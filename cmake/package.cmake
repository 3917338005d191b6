# The Debian package: CPack turns the install rules (cmake/install.cmake) into
# quorvane_<version>_amd64.deb, its dependencies computed by dpkg-shlibdeps from the
# libraries the installed files really link. Built by `cmake --workflow --preset
# package`; checked by the package test.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_CONTACT "The Quorvane developers <developers@quorvane.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Whatever the build type, the package carries stripped programs.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watch a search for a short tour through a set of sites")
# The summary above is the description's first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quorvane places 9 to 240 sites in a square, on a grid or at random, and
searches for a short closed tour through them. It shows the search live on a
640 x 350 sixteen-colour graphics screen with a panel of figures: in a window
on an X11 or Wayland desktop, or drawn in the terminal itself.
.
The search builds tours from the nearest site not yet visited, moves single
sites to better places and reverses stretches of the tour. Its pace can be
slowed down to follow it, and a run can be recorded as an animated GIF.")
include(CPack)

# The package test is added once the whole tree has been read, when the program's
# every dependency is known: each shared object or module that the program links, or
# that is built with it because the program opens it at run time, must be in the
# package. (Libraries made only for tests are not.)
function(quorvane_add_package_test)
  get_target_property(linked quorvane LINK_LIBRARIES)
  get_target_property(opened quorvane MANUALLY_ADDED_DEPENDENCIES)
  set(modules "")
  foreach(target IN LISTS linked opened)
    if(TARGET ${target})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
        list(APPEND modules "$<TARGET_FILE_NAME:${target}>")
      endif()
    endif()
  endforeach()
  string(JOIN "," modules ${modules})
  add_test(NAME package
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/package/package_test.py
      --build-dir ${PROJECT_BINARY_DIR} --cpack ${CMAKE_CPACK_COMMAND}
      --program $<TARGET_FILE:quorvane> --version ${PROJECT_VERSION}
      --source-dir ${PROJECT_SOURCE_DIR} "--modules=${modules}")
  set_tests_properties(package PROPERTIES LABELS package TIMEOUT 300)
endfunction()
cmake_language(DEFER CALL quorvane_add_package_test)
