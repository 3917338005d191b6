# The floors of src/ (src/floors.txt, top first) kept by the compiler too: each part is
# compiled with an include folder of its own, build/floors/<part>/, that holds links to
# its own folder and to the parts of the floors below it, and to nothing above or
# beside it. An include that runs up is then a missing header, not only a failed test
# (include_floors). What sits above every floor (the program's entry, the tests, the
# tools, the benchmarks) sees all of src/ through quorvane_core.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/floors.txt floor_lines REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/floors.txt)
list(REVERSE floor_lines)
set(floors_below)
foreach(line IN LISTS floor_lines)
  string(REGEX MATCHALL "[^ \t]+" floor_parts "${line}")
  foreach(part IN LISTS floor_parts)
    set(view ${PROJECT_BINARY_DIR}/floors/${part})
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view})
    foreach(seen IN LISTS floors_below part)
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${seen} ${view}/${seen} SYMBOLIC)
    endforeach()
  endforeach()
  list(APPEND floors_below ${floor_parts})
endforeach()

# Gives a target of a part of src/ (the part read from the folder it is declared in)
# its view of the floors, and the generated headers.
function(quorvane_floor target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" part ${folder})
  if(NOT IS_DIRECTORY ${PROJECT_BINARY_DIR}/floors/${part})
    message(FATAL_ERROR "src/${part} is on no floor of src/floors.txt")
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/floors/${part}
    ${QUORVANE_GENERATED})
endfunction()
