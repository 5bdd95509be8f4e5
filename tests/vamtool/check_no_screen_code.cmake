# Fails when PROGRAM defines a function that one of LIBRARIES defines: vamtool links the
# conversion core only, none of the screens' code. NM is the tool that lists the symbols.
cmake_minimum_required(VERSION 3.25)
function(defined_functions file result)
  execute_process(COMMAND ${NM} --defined-only -P ${file}
                  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${file}")
  endif()
  # Lines "name T address size": the functions of a file, not the inline ones (W) that
  # headers give every user.
  string(REGEX MATCHALL "[^\n ]+ T " found "${listing}")
  list(TRANSFORM found REPLACE " T $" "")
  set(${result} ${found} PARENT_SCOPE)
endfunction()

defined_functions(${PROGRAM} program_functions)
foreach(library ${LIBRARIES})
  defined_functions(${library} library_functions)
  list(LENGTH library_functions count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${library} defines no functions: nothing to check against")
  endif()
  set(found "")
  foreach(name ${library_functions})
    if(name IN_LIST program_functions)
      list(APPEND found ${name})
    endif()
  endforeach()
  if(found)
    list(JOIN found "\n  " names)
    message(FATAL_ERROR "${PROGRAM} holds code of ${library}:\n  ${names}")
  endif()
endforeach()
