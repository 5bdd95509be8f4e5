# Fails when groff warns about any of PAGES (all warnings on, output discarded), when
# the rendered text runs two words together (a closing parenthesis followed by
# a letter, or a sentence's end followed by its next word without a space, as a
# macro's alternating arguments give: ".BR x )." then "A" renders as "x).A"), or when a
# page of the suite does not name vamtool(1) under SEE ALSO.
foreach(page ${PAGES})
  execute_process(COMMAND ${GROFF} -ww -man -z ${page}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "${page}: groff says\n${out}${err}")
  endif()
  # Rendered as a terminal shows it, without bold and underline, each line on its own.
  execute_process(COMMAND ${GROFF} -man -Tutf8 -P-c -P-b -P-u ${page}
                  RESULT_VARIABLE result OUTPUT_VARIABLE rendered ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${page}: groff cannot render it\n${err}")
  endif()
  string(REPLACE ";" "," rendered "${rendered}")
  string(REPLACE "\n" ";" lines "${rendered}")
  set(runs "")
  foreach(line IN LISTS lines)
    if(line MATCHES "[)][.,;:!?]?[A-Za-z0-9]" OR line MATCHES "[a-z][a-z][.;:!?][A-Z][a-z]")
      string(STRIP "${line}" line)
      string(APPEND runs "  ${line}\n")
    endif()
  endforeach()
  if(NOT runs STREQUAL "")
    message(FATAL_ERROR "${page}: words run together in the rendered page:\n${runs}")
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
