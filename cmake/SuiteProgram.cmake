# suite_program(target OUTPUT name): builds a program file of the suite into SUITE_DIR
# and stamps its data image's place into the header words at file offsets 8 and 14.
function(suite_program target)
  cmake_parse_arguments(SP "" "OUTPUT" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${SP_OUTPUT}
    SUFFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${SUITE_DIR})
  # The image before the rest of the data, within reach of the 16-bit paragraph number.
  target_link_options(${target} PRIVATE "LINKER:-T,${PROJECT_SOURCE_DIR}/cmake/suite_image.ld")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/suite_image.ld)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:stamp_image> $<TARGET_FILE:${target}>
    COMMENT "Stamping data image of ${SP_OUTPUT}"
    VERBATIM)
  add_dependencies(${target} stamp_image)
endfunction()
