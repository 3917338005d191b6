# What `cmake --install` puts where: the program, its manual page and the user's
# README; the window module (src/devices/window/CMakeLists.txt) with the desktop entry, the
# icons and the AppStream metainfo that only make sense beside it. debian/ sorts them
# into the two packages and adds the copyright and the changelog. The manual page
# carries the project's version (cmake/version.cmake writes it for the program).
include(GNUInstallDirs)

# The manual page carries the version and the date of its release, the newest entry
# of the changelog (never the day of the build, so a rebuild gives the same bytes).
set(changelog ${PROJECT_SOURCE_DIR}/debian/changelog)
file(STRINGS ${changelog} signature REGEX "^ -- " LIMIT_COUNT 1)
if(NOT signature MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "debian/changelog: no date in its newest entry")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1")
string(LENGTH "${day}" length)
if(length EQUAL 1)
  set(day 0${day})
endif()
if(month LESS 10)
  set(month 0${month})
endif()
set(QUORVANE_RELEASE_DATE ${year}-${month}-${day})
configure_file(${PROJECT_SOURCE_DIR}/man/quorvane.6.in ${QUORVANE_GENERATED}/quorvane.6 @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})

# The icons: a finished tour drawn by the program itself (tools/make_icon.cpp) at the
# sizes of the desktop's icon theme, committed in data/icons/ as the window's own copy
# is in src/devices/window/window_icon.h and the page's in web/. The build runs
# nothing it has built, so it crosses to another architecture; the tool is built with
# the tests, whose `icons` test holds the committed files to what it draws, and
# `cmake --build build/default --target remake_icons` writes them again.
set(QUORVANE_ICON_SIZES 16 24 32 48 64 128 256)
if(BUILD_TESTING)
  find_package(PNG REQUIRED) # the icon renderer writes PNGs itself
  add_executable(quorvane_make_icon tools/make_icon.cpp)
  target_link_libraries(quorvane_make_icon PRIVATE quorvane_test_support quorvane_core PNG::PNG)
  set(icon_arguments "")
  foreach(size IN LISTS QUORVANE_ICON_SIZES)
    list(APPEND icon_arguments ${size} ${PROJECT_SOURCE_DIR}/data/icons/${size}x${size}/quorvane.png)
  endforeach()
  add_custom_target(remake_icons
    COMMAND quorvane_make_icon ${icon_arguments}
      64 ${PROJECT_SOURCE_DIR}/src/devices/window/window_icon.h
      48 ${PROJECT_SOURCE_DIR}/web/quorvane-48.png 256 ${PROJECT_SOURCE_DIR}/web/quorvane-256.png
      192 ${PROJECT_SOURCE_DIR}/web/quorvane-192.png 512 ${PROJECT_SOURCE_DIR}/web/quorvane-512.png
    COMMENT "Drawing the committed icons again" VERBATIM)
endif()

# A game or demonstration goes in games/ (/usr/games in the package), as Debian keeps
# them apart from the system's commands; an install for one user may choose bin.
set(QUORVANE_INSTALL_BINDIR games CACHE STRING "Where the program is installed, under the prefix")
install(TARGETS quorvane RUNTIME DESTINATION ${QUORVANE_INSTALL_BINDIR})
install(FILES ${QUORVANE_GENERATED}/quorvane.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES data/README DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES data/quorvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/org.example.quorvane.quorvane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS QUORVANE_ICON_SIZES)
  install(FILES data/icons/${size}x${size}/quorvane.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
