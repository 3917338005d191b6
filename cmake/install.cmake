# What `cmake --install` puts where: the program, its manual page, its documents
# (README, copyright, Debian changelog), the desktop entry and the icons. Also the
# one source of the version: project(VERSION) in CMakeLists.txt, written into the
# header the program reads, into the manual page and into the package.
include(GNUInstallDirs)

set(QUORVANE_GENERATED ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvane_version.h.in
  ${QUORVANE_GENERATED}/quorvane_version.h @ONLY)
target_include_directories(quorvane_core PUBLIC ${QUORVANE_GENERATED})

find_program(QUORVANE_GZIP gzip REQUIRED)
find_package(PNG REQUIRED) # the icon renderer writes PNGs itself

# Compressed as Debian wants them: best compression, and no name or time stamp in the
# header, so the same sources always give the same bytes.
function(quorvane_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${QUORVANE_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

# The manual page carries the version and the date of its release, the newest entry
# of the changelog (never the day of the build, so a rebuild gives the same bytes).
file(STRINGS ${PROJECT_SOURCE_DIR}/data/changelog.Debian signature REGEX "^ -- " LIMIT_COUNT 1)
if(NOT signature MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "data/changelog.Debian: no date in its newest entry")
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
quorvane_gzip(${QUORVANE_GENERATED}/quorvane.6 ${QUORVANE_GENERATED}/quorvane.6.gz)
quorvane_gzip(${PROJECT_SOURCE_DIR}/data/changelog.Debian
  ${QUORVANE_GENERATED}/changelog.Debian.gz)

# The copyright file quotes the licences from the files that hold them, so no copy
# can drift from its original: a licence text in Debian's form is indented by one
# space, with a lone "." for an empty line.
function(quorvane_debian_text text out)
  string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  string(REPLACE "\n \n" "\n .\n" text "${text}")
  string(REPLACE "\n \n" "\n .\n" text "${text}") # the second of two empty lines
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
string(FIND "${licence_text}" "Permission is hereby granted" at)
string(SUBSTRING "${licence_text}" ${at} -1 licence_text)
quorvane_debian_text("${licence_text}" EXPAT_TEXT)
file(READ ${PROJECT_SOURCE_DIR}/src/platform/FONT-LICENSE.txt licence_text)
string(FIND "${licence_text}" "Copyright (c) 2010 Dimitar" at)
string(SUBSTRING "${licence_text}" ${at} -1 licence_text)
quorvane_debian_text("${licence_text}" OFL_TEXT)
configure_file(${PROJECT_SOURCE_DIR}/data/copyright.in ${QUORVANE_GENERATED}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/src/platform/FONT-LICENSE.txt
  ${PROJECT_SOURCE_DIR}/data/changelog.Debian)

# The icons: a finished tour drawn by the program itself (tools/make_icon.cpp).
add_executable(quorvane_make_icon tools/make_icon.cpp)
target_link_libraries(quorvane_make_icon PRIVATE quorvane_core PNG::PNG)
set(QUORVANE_ICON_SIZES 48 256)
set(icon_arguments "")
set(icon_files "")
foreach(size IN LISTS QUORVANE_ICON_SIZES)
  set(file ${QUORVANE_GENERATED}/icons/${size}x${size}/quorvane.png)
  list(APPEND icon_arguments ${size} ${file})
  list(APPEND icon_files ${file})
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVANE_GENERATED}/icons/48x48
    ${QUORVANE_GENERATED}/icons/256x256
  COMMAND quorvane_make_icon ${icon_arguments}
  DEPENDS quorvane_make_icon VERBATIM)
add_custom_target(quorvane_files ALL DEPENDS ${icon_files} ${QUORVANE_GENERATED}/quorvane.6.gz
  ${QUORVANE_GENERATED}/changelog.Debian.gz)

# A game or demonstration goes in games/ (/usr/games in the package), as Debian keeps
# them apart from the system's commands; an install for one user may choose bin.
set(QUORVANE_INSTALL_BINDIR games CACHE STRING "Where the program is installed, under the prefix")
install(TARGETS quorvane RUNTIME DESTINATION ${QUORVANE_INSTALL_BINDIR})
install(FILES ${QUORVANE_GENERATED}/quorvane.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES README.md ${QUORVANE_GENERATED}/copyright ${QUORVANE_GENERATED}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES data/quorvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS QUORVANE_ICON_SIZES)
  install(FILES ${QUORVANE_GENERATED}/icons/${size}x${size}/quorvane.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
