# utf8proc, the Unicode tables devio takes character widths, categories and
# case folding from (Debian: libutf8proc-dev), as the target devio::utf8proc.
# Included by devio's build and by its installed CMake package alike.
if(NOT TARGET devio::utf8proc)
  find_path(DEVIO_UTF8PROC_INCLUDE_DIR utf8proc.h)
  find_library(DEVIO_UTF8PROC_LIBRARY utf8proc)
  if(NOT DEVIO_UTF8PROC_INCLUDE_DIR OR NOT DEVIO_UTF8PROC_LIBRARY)
    message(FATAL_ERROR "devio needs utf8proc (Debian: apt-get install libutf8proc-dev)")
  endif()
  add_library(devio::utf8proc UNKNOWN IMPORTED)
  set_target_properties(devio::utf8proc PROPERTIES
    IMPORTED_LOCATION ${DEVIO_UTF8PROC_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${DEVIO_UTF8PROC_INCLUDE_DIR})
endif()
