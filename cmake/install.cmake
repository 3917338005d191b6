# What `cmake --install` puts where: the program, its manual page and the user's
# README; the window module (src/devices/window/CMakeLists.txt) with the desktop entry, the
# icons and the AppStream metainfo that only make sense beside it. debian/ sorts them
# into the two packages and adds the copyright and the changelog. The manual page
# carries the project's version (cmake/version.cmake writes it for the program).
include(GNUInstallDirs)

find_package(PNG REQUIRED) # the icon renderer writes PNGs itself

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

# The icons: a finished tour drawn by the program itself (tools/make_icon.cpp), at
# the sizes of the desktop's icon theme; the window's own icon is drawn by the same
# tool into the module (src/devices/window/CMakeLists.txt).
add_executable(quorvane_make_icon tools/make_icon.cpp)
target_link_libraries(quorvane_make_icon PRIVATE quorvane_core PNG::PNG)
set(QUORVANE_ICON_SIZES 16 24 32 48 64 128 256)
set(icon_arguments "")
set(icon_files "")
set(icon_directories "")
foreach(size IN LISTS QUORVANE_ICON_SIZES)
  set(directory ${QUORVANE_GENERATED}/icons/${size}x${size})
  list(APPEND icon_directories ${directory})
  list(APPEND icon_arguments ${size} ${directory}/quorvane.png)
  list(APPEND icon_files ${directory}/quorvane.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_directories}
  COMMAND quorvane_make_icon ${icon_arguments}
  DEPENDS quorvane_make_icon VERBATIM)
add_custom_target(quorvane_files ALL DEPENDS ${icon_files})

# A game or demonstration goes in games/ (/usr/games in the package), as Debian keeps
# them apart from the system's commands; an install for one user may choose bin.
set(QUORVANE_INSTALL_BINDIR games CACHE STRING "Where the program is installed, under the prefix")
install(TARGETS quorvane RUNTIME DESTINATION ${QUORVANE_INSTALL_BINDIR})
install(FILES ${QUORVANE_GENERATED}/quorvane.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES data/README DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES data/quorvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/invalid.quorvane.quorvane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS QUORVANE_ICON_SIZES)
  install(FILES ${QUORVANE_GENERATED}/icons/${size}x${size}/quorvane.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
