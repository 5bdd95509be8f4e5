# Fails when groff warns about any of PAGES (all warnings on, output discarded), or when
# a page of the suite does not name vamtool(1) under SEE ALSO.
foreach(page ${PAGES})
  execute_process(COMMAND ${GROFF} -ww -man -z ${page}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "${page}: groff says\n${out}${err}")
  endif()
endforeach()

# The converters' and the configuration program's pages lead to vamtool's.
foreach(page ${PAGES})
  if(page MATCHES "vamtool\\.1$")
    continue()
  endif()
  file(READ ${page} text)
  string(FIND "${text}" ".SH SEE ALSO" see_also)
  string(FIND "${text}" ".BR vamtool (1)" vamtool)
  if(see_also LESS 0 OR vamtool LESS see_also)
    message(FATAL_ERROR "${page}: vamtool(1) is not under SEE ALSO")
  endif()
endforeach()
