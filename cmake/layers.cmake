# Fails when a program's source includes anything of devio but its public
# face: the one header of each group (devio/program.h, text.h, screen.h,
# files.h, printer.h, or all of them through devio/layer.h). Only a
# program's entry point (main.cpp) picks its console besides.
#   cmake -DROOT=<tree> -DDIRS="viewer;encoder" -P layers.cmake
if(NOT ROOT OR NOT DIRS)
  message(FATAL_ERROR "layers.cmake: ROOT and DIRS are needed")
endif()

set(public devio/layer.h devio/program.h devio/text.h devio/screen.h devio/files.h devio/printer.h
  devio/version.h)
set(consoles devio/terminal/terminal.h devio/headless/headless.h)

set(breaches "")
foreach(dir ${DIRS})
  file(GLOB_RECURSE sources RELATIVE ${ROOT}
    ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.hpp ${ROOT}/${dir}/*.cc)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME)
    set(allowed ${public})
    if(name STREQUAL "main.cpp")
      list(APPEND allowed ${consoles})
    endif()
    file(STRINGS ${ROOT}/${src} lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"](devio/[^>\"]*)[>\"]")
        list(FIND allowed "${CMAKE_MATCH_1}" at)
        if(at LESS 0)
          string(APPEND breaches "\n  ${src}:${number}: includes ${CMAKE_MATCH_1}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(breaches)
  list(JOIN public ", " names)
  message(FATAL_ERROR "A program's source includes a header of devio that is not public; "
    "a program includes only ${names}, and its main.cpp a console besides:${breaches}")
endif()
