# Run by cpack on the staged tree just before it packs it: what a Debian
# package holds beyond the programs and pages that cmake --install puts in
# place, in the forms Debian asks for.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(src ${CPACK_QUILLOX_MARVEN_SOURCE_DIR})
set(usr ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${usr}/share/doc/${CPACK_PACKAGE_NAME})

# Without dpkg-shlibdeps CPack quietly packs a .deb that depends on nothing.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DPKG_SHLIBDEPS)
  message(FATAL_ERROR "The package's Depends come from dpkg-shlibdeps: install dpkg-dev")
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

file(GLOB pages ${usr}/share/man/man*/*)
foreach(page ${pages})
  gzip_best(${page})
endforeach()

file(MAKE_DIRECTORY ${doc}/examples)
file(COPY ${src}/changelog DESTINATION ${doc})
gzip_best(${doc}/changelog)
file(COPY ${src}/samples/guide.txt DESTINATION ${doc}/examples)

# The copyright file in Debian's machine-readable form, from LICENSE.
file(READ ${src}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" at)
string(SUBSTRING "${licence}" ${at} -1 terms)
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(WRITE ${doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: QUILLOX and MARVEN

Files: *
Copyright: ${CPACK_QUILLOX_MARVEN_COPYRIGHT}
License: Expat
 ${terms}
")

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

# Modes as Debian's tools set them, whatever the umask of the one packing.
file(GLOB_RECURSE entries LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
set(executable ${programs})
foreach(entry ${entries})
  if(IS_DIRECTORY ${entry})
    list(APPEND executable ${entry})
  else()
    file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
file(CHMOD ${executable} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
