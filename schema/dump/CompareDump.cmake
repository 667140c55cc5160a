# Runs schema-dump into a temp folder of its own and compares its text with
# the golden file byte for byte. The folder is removed when they match and
# kept, named in the message, when they do not.
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(temp "$ENV{TMPDIR}")
else()
  set(temp /tmp)
endif()
execute_process(COMMAND mktemp -d "${temp}/quonta-schema-dump-XXXXXX"
                OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
if(NOT made EQUAL 0 OR NOT IS_DIRECTORY "${folder}")
  message(FATAL_ERROR "could not make a temp folder in ${temp}")
endif()
set(OUT "${folder}/${NAME}")
execute_process(COMMAND ${DUMP} --model ${MODEL} -o ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "schema-dump failed (${result}); its output is kept in ${folder}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${GOLDEN} ${OUT} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "The registered model differs from ${GOLDEN}; compare with: diff ${GOLDEN} ${OUT}")
endif()
file(REMOVE_RECURSE "${folder}")
