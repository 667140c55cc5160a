# Checks that a dpi-guard build exports exactly its six functions under their
# decorated names (what the importing programs bind).
# -DLIBRARY=<path of the shared library>
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
set(expected
    _Z16supportsDpiAwarev
    _Z45setThreadToDpiAwareAndInstallCreateThreadTrapv
    _Z49setThreadToDpiUnawareAndUninstallCreateThreadTrapv
    _Z15getDPIForWindowPv
    _Z17physicalToLogicalPvRiS0_
    _Z17logicalToPhysicalPvRiS0_)
string(REGEX MATCHALL "[ \t][TW] [^\n]+" found "${symbols}")
list(TRANSFORM found REPLACE "^[ \t][TW] " "")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exports of ${LIBRARY}: ${found}\nexpected: ${expected}")
endif()
