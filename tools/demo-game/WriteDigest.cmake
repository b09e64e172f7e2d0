# Writes the digest text of IN (tivor-tool digest, first word only) to OUT.
execute_process(COMMAND ${TOOL} digest ${IN} OUTPUT_VARIABLE line RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tivor-tool digest failed for ${IN}")
endif()
string(REGEX MATCH "^[0-9a-f]+" text "${line}")
file(WRITE ${OUT} "${text}\n")
