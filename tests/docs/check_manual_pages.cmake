# Fails when groff warns about any of PAGES (all warnings on, output discarded).
foreach(page ${PAGES})
  execute_process(COMMAND ${GROFF} -ww -man -z ${page}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "${page}: groff says\n${out}${err}")
  endif()
endforeach()
