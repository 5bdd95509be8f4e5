# suite_program(target OUTPUT name): builds a program file of the suite into SUITE_DIR
# and stamps its data image's place into the header words at file offsets 8 and 14.
function(suite_program target)
  cmake_parse_arguments(SP "" "OUTPUT" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${SP_OUTPUT}
    SUFFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${SUITE_DIR})
  # Under the sanitizers a position-independent program file carries, ahead of its data, a
  # relocation for every pointer of their check records; linked at a fixed address it has
  # none, and the data image stays well within the stamp's reach.
  if(SUITE_SANITIZE)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:stamp_image> $<TARGET_FILE:${target}>
    COMMENT "Stamping data image of ${SP_OUTPUT}"
    VERBATIM)
  add_dependencies(${target} stamp_image)
endfunction()
