# Run by cpack on the staged trees just before it packs them: what the two
# Debian packages hold beyond what cmake --install puts in place, in the
# forms Debian asks for.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(src ${CPACK_QUILLOX_MARVEN_SOURCE_DIR})
# Without dpkg-shlibdeps CPack quietly packs a .deb that depends on
# nothing, and without file it stops halfway: both are asked for at once.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(FILE_TYPE file)
if(NOT DPKG_SHLIBDEPS OR NOT FILE_TYPE)
  message(FATAL_ERROR "Making the Debian packages needs dpkg-shlibdeps (package dpkg-dev) and file "
                      "(package file): apt-get install dpkg-dev file")
endif()
find_program(GZIP gzip REQUIRED)

file(STRINGS ${src}/changelog top LIMIT_COUNT 1)
if(NOT top MATCHES "^${CPACK_PACKAGE_NAME} \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "changelog: the first entry is \"${top}\", not ${CPACK_PACKAGE_VERSION}")
endif()

# -n leaves the file's name and time out, so the same tree packs the same.
function(gzip_best file)
  execute_process(COMMAND ${GZIP} -9nf ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed")
  endif()
endfunction()

# The copyright file in Debian's machine-readable form, from LICENSE.
file(READ ${src}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" at)
string(SUBSTRING "${licence}" ${at} -1 terms)
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")

# Each package (one a component, staged in a folder of its own): its pages
# compressed, and in /usr/share/doc/<package> the copyright and the
# changelog, with the examples of its kind.
foreach(component ${CPACK_COMPONENTS_ALL})
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(usr ${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  set(doc ${usr}/share/doc/${package})

  file(GLOB pages ${usr}/share/man/man*/*)
  foreach(page ${pages})
    gzip_best(${page})
  endforeach()

  file(MAKE_DIRECTORY ${doc}/examples)
  file(COPY ${src}/changelog DESTINATION ${doc})
  gzip_best(${doc}/changelog)
  file(WRITE ${doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: QUILLOX and MARVEN

Files: *
Copyright: ${CPACK_QUILLOX_MARVEN_COPYRIGHT}
License: Expat
 ${terms}
")

  if(component STREQUAL "programs")
    file(COPY ${src}/samples/guide.txt DESTINATION ${doc}/examples)
    # CPack has stripped the programs; dh_strip also drops the compiler's notes.
    file(GLOB programs ${usr}/bin/*)
    foreach(program ${programs})
      execute_process(COMMAND ${CPACK_QUILLOX_MARVEN_STRIP} --remove-section=.comment
                              --remove-section=.note ${program}
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "strip ${program} failed")
      endif()
    endforeach()
    set(executable ${programs})
  else()
    file(COPY ${src}/examples/hello DESTINATION ${doc}/examples)
    # The static libraries without their debug information, as dh_strip
    # leaves them.
    file(GLOB_RECURSE archives ${usr}/lib/*.a)
    foreach(archive ${archives})
      execute_process(COMMAND ${CPACK_QUILLOX_MARVEN_STRIP} --strip-debug --remove-section=.comment
                              --remove-section=.note --enable-deterministic-archives ${archive}
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "strip ${archive} failed")
      endif()
    endforeach()
  endif()
endforeach()

# Modes as Debian's tools set them, whatever the umask of the one packing.
file(GLOB_RECURSE entries LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(entry ${entries})
  if(IS_DIRECTORY ${entry})
    list(APPEND executable ${entry})
  else()
    file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
file(CHMOD ${executable} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
