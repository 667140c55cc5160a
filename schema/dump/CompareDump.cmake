# Runs schema-dump and compares its text with the golden file byte for byte.
execute_process(COMMAND ${DUMP} --model ${MODEL} -o ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "schema-dump failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${GOLDEN} ${OUT} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "The registered model differs from ${GOLDEN}; compare with: diff ${GOLDEN} ${OUT}")
endif()
