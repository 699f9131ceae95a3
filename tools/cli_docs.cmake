# Makes a program's man page or bash completion from its own command line
# (apps/cli_docs.hpp), run by the build:
#   cmake -DPROGRAM=P -DOUTPUT=FILE -DTEMPLATE=PAGE.6.in -P cli_docs.cmake   a man page: every line
#         @NAME@ of the template becomes what `P --man-section NAME` prints
#   cmake -DPROGRAM=P -DOUTPUT=FILE -P cli_docs.cmake                        the completion: `P --bash-completion`
if(DEFINED TEMPLATE)
  file(READ ${TEMPLATE} text)
  string(REGEX MATCHALL "\n@[a-z-]+@\n" markers "${text}")
  foreach(marker IN LISTS markers)
    string(REGEX REPLACE "\n@([a-z-]+)@\n" "\\1" section "${marker}")
    execute_process(COMMAND ${PROGRAM} --man-section ${section} OUTPUT_VARIABLE part RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR part STREQUAL "")
      message(FATAL_ERROR "${PROGRAM} --man-section ${section} gave nothing (${rc})")
    endif()
    string(REPLACE "${marker}" "\n${part}" text "${text}")
  endforeach()
else()
  execute_process(COMMAND ${PROGRAM} --bash-completion OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --bash-completion failed (${rc})")
  endif()
endif()
file(WRITE ${OUTPUT}.part "${text}")
file(RENAME ${OUTPUT}.part ${OUTPUT})
