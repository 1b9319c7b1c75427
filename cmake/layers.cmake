# Fails when a program's source reaches past the layer into a console.
# Only a program's entry point (main.cpp) picks its console; everything else
# is written against devio's own headers.
#   cmake -DROOT=<tree> -DDIRS="viewer;encoder" -P layers.cmake
if(NOT ROOT OR NOT DIRS)
  message(FATAL_ERROR "layers.cmake: ROOT and DIRS are needed")
endif()

set(breaches "")
foreach(dir ${DIRS})
  file(GLOB_RECURSE sources RELATIVE ${ROOT}
    ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.hpp ${ROOT}/${dir}/*.cc)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME)
    if(name STREQUAL "main.cpp")
      continue()
    endif()
    file(STRINGS ${ROOT}/${src} lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*devio/(terminal|headless)/[^>\"]*)[>\"]")
        string(APPEND breaches "\n  ${src}:${number}: includes ${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(breaches)
  message(FATAL_ERROR "A program's source includes a console header; "
    "only its main.cpp may pick a console:${breaches}")
endif()
