# Compares the Java_* entry points a JNI library exports with the native
# methods of its Java classes, as named in the headers javac -h wrote: none may
# be missing (the JVM would throw UnsatisfiedLinkError on first call) and none
# may be extra (a misspelt or stale entry point).
#   cmake -DLIBRARY=<lib.so> -DHEADERS=<javac -h folder> -P CheckJniExports.cmake

execute_process(COMMAND nm -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL " T Java_[A-Za-z0-9_]+" exported "${symbols}")
list(TRANSFORM exported REPLACE "^ T " "")
list(SORT exported)

file(GLOB headers ${HEADERS}/*.h)
set(expected)
foreach(header IN LISTS headers)
  file(READ ${header} text)
  string(REGEX MATCHALL "JNICALL Java_[A-Za-z0-9_]+" names "${text}")
  list(TRANSFORM names REPLACE "^JNICALL " "")
  list(APPEND expected ${names})
endforeach()
list(SORT expected)

set(missing ${expected})
if(exported)
  list(REMOVE_ITEM missing ${exported})
endif()
set(extra ${exported})
if(expected)
  list(REMOVE_ITEM extra ${expected})
endif()
if(missing OR extra)
  list(JOIN missing "\n  " missing)
  list(JOIN extra "\n  " extra)
  message(FATAL_ERROR "${LIBRARY}:\nmissing:\n  ${missing}\nextra:\n  ${extra}")
endif()
list(LENGTH expected count)
message(STATUS "${count} entry points match")
