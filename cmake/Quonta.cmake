# Build conventions shared by every library of the tree.

macro(quonta_apply_global_options)
  # Our arithmetic states exactly where a multiply-add is fused; the compiler
  # must not fuse anything on its own.
  add_compile_options(-ffp-contract=off -Wall -Wextra -Wno-unused-parameter)
  # The system's own assertions are always on; keep the C library's on too.
  foreach(config RELWITHDEBINFO RELEASE MINSIZEREL)
    string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
    string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_${config} "${CMAKE_C_FLAGS_${config}}")
  endforeach()
  # LLVM's linker where the machine has it: it links the test programs, whose
  # full debug information is most of what a link reads, in about two fifths
  # of the CPU time of the system's default linker. One thread per link: the
  # links run beside other build steps, where more threads only add CPU time.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld;-Wl,--threads=1" QUONTA_HAVE_LLD)
  if(QUONTA_HAVE_LLD)
    add_link_options(-fuse-ld=lld -Wl,--threads=1)
  endif()
  if(QUONTA_SANITIZE)
    string(REPLACE ";" "," _quonta_san "${QUONTA_SANITIZE}")
    add_compile_options(-fsanitize=${_quonta_san} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${_quonta_san})
    if(QUONTA_SANITIZE MATCHES "undefined")
      # Undefined behaviour ends the program at its first report: a report
      # that only prints would leave the test that found it passing. The asan
      # test preset gives that stop an exit status of its own (UBSAN_OPTIONS),
      # so a test expecting a child's refusal (status 1) cannot pass on it.
      add_compile_options(-fno-sanitize-recover=undefined)
      add_link_options(-fno-sanitize-recover=undefined)
      add_compile_definitions(QUONTA_UNDEFINED_SANITIZER=1)
    endif()
  endif()
  # The prefix of a build step that runs a program of the tree: under
  # AddressSanitizer the system libraries' own leaks are suppressed, as the
  # asan test preset does for the tests.
  set(QUONTA_RUN_BUILT_PROGRAM)
  if(QUONTA_SANITIZE MATCHES "address")
    set(QUONTA_RUN_BUILT_PROGRAM ${CMAKE_COMMAND} -E env
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan-suppressions.txt")
  endif()
  if(QUONTA_BUILD_FUZZ)
    # Coverage for libFuzzer in every library; the fuzz programs link the
    # fuzzer itself. Sanitizer reports stop the run so libFuzzer keeps the input.
    add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize-recover=all)
    add_compile_definitions(QUONTA_FUZZING=1)
  endif()
endmacro()

# quonta_test_code(<target>...)
#
# Code that only tests run (test programs, the programs they start, their
# support libraries) keeps line tables alone in place of full debug
# information in the build with debug information: a failure's backtrace and
# a debugger's stepping keep their files, lines and functions, and each of
# these files compiles in about three quarters of the time (no tracking of
# where the optimiser keeps each variable, no type descriptions), links
# faster and stays smaller. It is also optimised one level lower (-O1), which
# takes another quarter off its compile: a test file is mostly assertions and
# fixtures, whose speed nobody waits for, while the code under test is the
# libraries', built at the build's level exactly as the programs link it. An
# inline function of a library that a test file instantiates gives the same
# results at either level (nothing of the tree relaxes floating-point rules,
# and multiply-adds are never fused on the compiler's own), and the sanitizer
# presets run every test with no optimisation at all. Debug builds keep
# everything, and a build whose flags already ask for less gets nothing added
# (its commands stay those of the other code).
function(quonta_test_code)
  if(NOT " ${CMAKE_CXX_FLAGS_RELWITHDEBINFO} " MATCHES " -O2 " OR
     NOT " ${CMAKE_CXX_FLAGS_RELWITHDEBINFO} " MATCHES " -g[23]? ")
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>")
  endforeach()
endfunction()

# Libraries and test programs of many files precompile what nearly all of
# their files include (the standard library; for tests GoogleTest and the
# intrinsics the engine's buffer header brings; for the engine's libraries the
# base, model and node headers): each file then reads the compiled form
# instead of parsing these again. An engine source spends about two thirds of
# its compile parsing headers, a test file about a second. On by default in
# the build with full debug information (the default preset, CI's); off in the
# sanitizer and fuzz builds (which thus still compile every file from its own
# includes alone), and where the flags were set for a compiler cache shared
# between build folders (CCACHE_BASEDIR, or flags of their own): the compiled
# header differs per folder, so every file would miss that cache.
set(_quonta_pch_default OFF)
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND " ${CMAKE_CXX_FLAGS_RELWITHDEBINFO} " MATCHES " -g[23]? "
   AND NOT DEFINED ENV{CCACHE_BASEDIR} AND NOT QUONTA_SANITIZE AND NOT QUONTA_BUILD_FUZZ)
  set(_quonta_pch_default ON)
endif()
option(QUONTA_PCH "Precompile the common headers of libraries and test programs of many files" ${_quonta_pch_default})
set(QUONTA_PCH_MIN_FILES 8)
set(QUONTA_STD_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional> <map> <memory>
  <mutex> <optional> <set> <string> <unordered_map> <vector>)
set(QUONTA_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <immintrin.h> ${QUONTA_STD_PCH_HEADERS} <sstream> <thread>)
# What every class of a model, generated or hand-written, reads: strings, the
# framework's objects and the generated members' templates.
set(QUONTA_MODEL_PCH_HEADERS ${QUONTA_STD_PCH_HEADERS}
  [["base/core/String.h"]] [["base/core/SmartPtr.h"]] [["modrix/core/ModelObject.h"]]
  [["modrix/gen/GeneratedMembers.h"]] [["modrix/gen/Publishing.h"]])

# quonta_precompile_headers(<target> <header>...)
#
# Precompiles these headers for every file of <target> where QUONTA_PCH is on.
# With GCC the preprocessed text then names the compiled header it used,
# which is what lets the compiler cache keep such files (with the sloppiness
# the launcher sets); without it every one of them would be compiled afresh.
function(quonta_precompile_headers target)
  if(NOT QUONTA_PCH)
    return()
  endif()
  # C++ headers only for C++ files: a target may hold C files too.
  set(headers)
  foreach(header IN LISTS ARGN)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
endfunction()

# Whether this machine can run what the AVX2 level builds. Binaries of that
# level may execute AVX2 code before main (static initialisers), so on a
# processor without it their tests are not even listed: ctest reports them as
# skipped instead.
if(NOT DEFINED QUONTA_HOST_HAS_AVX2 AND EXISTS /proc/cpuinfo)
  set(QUONTA_HOST_HAS_AVX2 OFF)
  file(STRINGS /proc/cpuinfo _quonta_cpu_flags REGEX "^flags" LIMIT_COUNT 1)
  if(_quonta_cpu_flags MATCHES " avx2( |$)" AND _quonta_cpu_flags MATCHES " fma( |$)")
    set(QUONTA_HOST_HAS_AVX2 ON)
  endif()
endif()

# Compile flags of the two instruction-set levels the engine is built for.
set(QUONTA_ISA_FLAGS_SSE41 -msse4.1)
set(QUONTA_ISA_FLAGS_AVX2 -mavx2 -mfma -mf16c -mbmi -mbmi2 -mlzcnt -mpopcnt)

# quonta_add_library(<name>
#     [DIR <folder with src/main, default: current folder>]
#     [DEPS <public link deps>...] [PRIVATE_DEPS ...] [TEST_DEPS ...]
#     [EXTRA_SOURCES ...] [EXTRA_INCLUDES ...] [TEST_PROPERTIES <ctest property> <value> ...])
#
# One static library per folder: sources are src/main/cpp/**.cpp, public
# headers src/main/include. Tests in src/test/cpp/**.cpp form <name>-tests,
# registered with ctest under the label <name>.
function(quonta_add_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;PRIVATE_DEPS;TEST_DEPS;EXTRA_SOURCES;EXTRA_INCLUDES;TEST_PROPERTIES" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/src/main/cpp/*.cpp)
  add_library(${name} STATIC ${srcs} ${ARG_EXTRA_SOURCES})
  target_include_directories(${name} PUBLIC ${ARG_DIR}/src/main/include ${ARG_EXTRA_INCLUDES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  quonta_add_tests(${name} DIR ${ARG_DIR} DEPS ${name} ${ARG_TEST_DEPS} PROPERTIES ${ARG_TEST_PROPERTIES})
endfunction()

# quonta_add_tests(<label> [DIR <folder>] [SOURCES_DIR <subfolder>] [NAME <executable>]
#                  [SOURCES <file>...] [DEPS ...] [DEFINITIONS ...] [NOT_RUNNABLE] [JVM]
#                  [PROPERTIES <ctest property> <value> ...])
# Builds <folder>/<subfolder, default src/test/cpp>/**.cpp into one GoogleTest
# program; SOURCES: these files instead (the folder still gives the include path).
#   NOT_RUNNABLE: build the program but register one skipped test in place of
#   its tests (a processor that cannot run it).
#   JVM: the program hosts a Java VM ("support/JavaVm.h"); its tests carry the
#   label jvm as well. The VM uses SIGSEGV itself, so AddressSanitizer leaves
#   that signal to it and checks no leaks (the VM's own allocations are never
#   freed), and lets a failed allocation answer null, which the natives report
#   to Java as they do without it; ThreadSanitizer cannot follow the VM's threads, so a tsan build
#   registers one skipped test in place of the program's tests.
function(quonta_add_tests label)
  cmake_parse_arguments(ARG "NOT_RUNNABLE;JVM" "DIR;NAME;SOURCES_DIR" "SOURCES;DEPS;DEFINITIONS;PROPERTIES" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_NAME)
    set(ARG_NAME ${label}-tests)
  endif()
  if(NOT ARG_SOURCES_DIR)
    set(ARG_SOURCES_DIR src/test/cpp)
  endif()
  if(ARG_SOURCES)
    set(tests ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${ARG_DIR}/${ARG_SOURCES_DIR}/*.cpp)
  endif()
  if(NOT tests)
    return()
  endif()
  add_executable(${ARG_NAME} ${tests})
  quonta_test_code(${ARG_NAME})
  list(LENGTH tests test_count)
  if(test_count GREATER_EQUAL QUONTA_PCH_MIN_FILES)
    quonta_precompile_headers(${ARG_NAME} ${QUONTA_TEST_PCH_HEADERS})
  endif()
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  # Every test program may use the base library's test support ("support/...").
  target_include_directories(${ARG_NAME} PRIVATE ${ARG_DIR}/${ARG_SOURCES_DIR} ${ARG_DIR}/src/test/cpp
    ${PROJECT_SOURCE_DIR}/base-cpp/core/src/test/cpp)
  target_compile_definitions(${ARG_NAME} PRIVATE ${ARG_DEFINITIONS})
  set(labels ${label})
  set(environment)
  if(ARG_JVM)
    target_include_directories(${ARG_NAME} PRIVATE ${QUONTA_JNI_INCLUDE_DIRS})
    target_link_libraries(${ARG_NAME} PRIVATE ${QUONTA_LIBJVM})
    set(labels ${label} jvm)
    if(QUONTA_SANITIZE MATCHES "thread")
      set(ARG_NOT_RUNNABLE ON)
      set(skip_reason hosts-a-jvm-not-run-under-thread-sanitizer)
    endif()
    if(QUONTA_SANITIZE MATCHES "address")
      set(environment ENVIRONMENT "ASAN_OPTIONS=handle_segv=0:detect_leaks=0:allow_user_segv_handler=1:allocator_may_return_null=1")
    endif()
  endif()
  # Small programs the tests start as child processes: each
  # <folder>/src/test/programs/<stem>.cpp becomes <executable>-<stem>, linked
  # like the tests; the tests find them through QUONTA_TEST_PROGRAM_PREFIX.
  set(programs)
  if(ARG_SOURCES_DIR STREQUAL "src/test/cpp")
    file(GLOB programs CONFIGURE_DEPENDS ${ARG_DIR}/src/test/programs/*.cpp)
  endif()
  foreach(program IN LISTS programs)
    get_filename_component(stem ${program} NAME_WE)
    add_executable(${ARG_NAME}-${stem} ${program})
    quonta_test_code(${ARG_NAME}-${stem})
    target_link_libraries(${ARG_NAME}-${stem} PRIVATE ${ARG_DEPS})
    target_compile_definitions(${ARG_NAME}-${stem} PRIVATE ${ARG_DEFINITIONS})
    add_dependencies(${ARG_NAME} ${ARG_NAME}-${stem})
  endforeach()
  if(programs)
    target_compile_definitions(${ARG_NAME} PRIVATE
      QUONTA_TEST_PROGRAM_PREFIX="$<TARGET_FILE_DIR:${ARG_NAME}>/${ARG_NAME}-")
  endif()
  if(ARG_NOT_RUNNABLE)
    if(NOT skip_reason)
      set(skip_reason not-runnable-on-this-processor)
    endif()
    add_test(NAME ${ARG_NAME}.${skip_reason} COMMAND sh -c "exit 77")
    set_tests_properties(${ARG_NAME}.${skip_reason} PROPERTIES
      LABELS "${labels}" SKIP_RETURN_CODE 77)
    return()
  endif()
  gtest_discover_tests(${ARG_NAME}
    PROPERTIES LABELS ${label} ${environment} ${ARG_PROPERTIES}
    DISCOVERY_TIMEOUT 120
    TEST_PREFIX "${ARG_NAME}.")
  # The tests of these suites start a private JACK server, which takes one
  # turn for the whole machine (support/JackServer.h): ctest runs them one at
  # a time, so that those waiting for the turn leave its other slots to the
  # rest. Set by a script that ctest runs after the discovered list is read.
  set(jack_suites JackServerTest LinkSessionWithNetwork LinkEndToEnd RoutingJackEndToEnd MainJob JackMidiTest
      JackMidiClockTest JackMidiStallTest JackAudioHostApi JackIoDevice JackClientGuardWithAServer)
  list(JOIN jack_suites "|" jack_suites)
  set(lock_script ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}-jack-lock.cmake)
  file(CONFIGURE OUTPUT ${lock_script} CONTENT
    "foreach(test IN LISTS ${ARG_NAME}_TESTS)\n  if(test MATCHES \"^${ARG_NAME}\\\\.(${jack_suites})\\\\.\")\n    set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK quonta-jack-server)\n  endif()\nendforeach()\n" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${lock_script})
  if(ARG_JVM)
    # Discovered tests take one label through PROPERTIES; the jvm label is set
    # by a script that ctest runs after the discovered list is read.
    set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}-labels.cmake)
    file(CONFIGURE OUTPUT ${label_script} CONTENT
      "foreach(test IN LISTS ${ARG_NAME}_TESTS)\n  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${label};jvm\")\nendforeach()\n" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
  endif()
endfunction()

# quonta_add_isa_library(<name> ...same arguments as quonta_add_library...)
#
# Compiles one folder twice, into <name>-sse41 and <name>-avx2, with the
# instruction-set flags above and QUONTA_ISA_SSE41 / QUONTA_ISA_AVX2 defined.
# Tests are built once per level, labelled <name>; the AVX2 tests skip on a
# processor without AVX2. KERNEL_TESTS <glob>...: only the test files matching
# these globs (relative to src/test/cpp) test code whose result depends on the
# level; they alone are built per level (<name>-sse41-tests,
# <name>-avx2-tests), and the other test files once, against the SSE 4.1
# library (<name>-tests).
function(quonta_add_isa_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;PRIVATE_DEPS;TEST_DEPS;EXTRA_SOURCES;EXTRA_INCLUDES;KERNEL_TESTS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/src/main/cpp/*.cpp)
  set(kernel_tests)
  set(neutral_tests)
  if(ARG_KERNEL_TESTS)
    file(GLOB_RECURSE neutral_tests CONFIGURE_DEPENDS ${ARG_DIR}/src/test/cpp/*.cpp)
    foreach(pattern IN LISTS ARG_KERNEL_TESTS)
      file(GLOB matched CONFIGURE_DEPENDS ${ARG_DIR}/src/test/cpp/${pattern})
      if(NOT matched)
        message(FATAL_ERROR "quonta_add_isa_library(${name}): no test file matches KERNEL_TESTS ${pattern}")
      endif()
      list(APPEND kernel_tests ${matched})
    endforeach()
    list(REMOVE_DUPLICATES kernel_tests)
    list(REMOVE_ITEM neutral_tests ${kernel_tests})
  endif()
  foreach(isa SSE41 AVX2)
    string(TOLOWER ${isa} suffix)
    set(target ${name}-${suffix})
    set(deps)
    foreach(dep IN LISTS ARG_DEPS)
      if(dep MATCHES "^isa:(.*)$")
        list(APPEND deps ${CMAKE_MATCH_1}-${suffix})
      else()
        list(APPEND deps ${dep})
      endif()
    endforeach()
    add_library(${target} STATIC ${srcs} ${ARG_EXTRA_SOURCES})
    target_include_directories(${target} PUBLIC ${ARG_DIR}/src/main/include ${ARG_EXTRA_INCLUDES})
    target_compile_options(${target} PUBLIC ${QUONTA_ISA_FLAGS_${isa}})
    target_compile_definitions(${target} PUBLIC QUONTA_ISA_${isa}=1)
    target_link_libraries(${target} PUBLIC ${deps} PRIVATE ${ARG_PRIVATE_DEPS})
    set(runnable)
    if(isa STREQUAL "AVX2" AND NOT QUONTA_HOST_HAS_AVX2)
      set(runnable NOT_RUNNABLE)
    endif()
    if(ARG_KERNEL_TESTS)
      if(kernel_tests)
        quonta_add_tests(${name} DIR ${ARG_DIR} NAME ${target}-tests SOURCES ${kernel_tests}
          DEPS ${target} ${ARG_TEST_DEPS} ${runnable})
      endif()
    else()
      quonta_add_tests(${name} DIR ${ARG_DIR} NAME ${target}-tests DEPS ${target} ${ARG_TEST_DEPS} ${runnable})
    endif()
  endforeach()
  if(ARG_KERNEL_TESTS AND neutral_tests)
    quonta_add_tests(${name} DIR ${ARG_DIR} NAME ${name}-tests SOURCES ${neutral_tests}
      DEPS ${name}-sse41 ${ARG_TEST_DEPS})
  endif()
endfunction()

# ---------------------------------------------------------------------------
# Deliverable shared libraries (JNI libraries, plug-ins)
#
# The JDK the JNI libraries are built against and their tests run on. Pinned to
# Debian's Java 17: another JDK may be installed beside it, and neither JAVA_HOME
# nor the alternatives system decides which one we use.
set(QUONTA_JAVA_HOME /usr/lib/jvm/java-17-openjdk-amd64 CACHE PATH "JDK for JNI headers, javac and the test JVM")
set(QUONTA_JNI_INCLUDE_DIRS ${QUONTA_JAVA_HOME}/include ${QUONTA_JAVA_HOME}/include/linux)
set(QUONTA_JAVAC ${QUONTA_JAVA_HOME}/bin/javac)
set(QUONTA_LIBJVM ${QUONTA_JAVA_HOME}/lib/server/libjvm.so)
# Every deliverable shared library lands here, so one -Djava.library.path (or
# one plug-in folder) finds them all.
set(QUONTA_DELIVERABLE_DIR ${PROJECT_BINARY_DIR}/deliverables)

# quonta_add_deliverable_library(<name>
#     EXPORTS <symbol or glob>...           entry points left visible, e.g. Java_*
#     [JNI] [PREFIX <file prefix, default "lib">]
#     [DIR <folder>] [DEPS ...] [PRIVATE_DEPS ...] [TEST_DEPS ...]
#     [JAVA_DEPS <other JNI deliverables whose stubs the JVM tests also load>...])
#
# The folder's code (src/main/cpp, headers src/main/include) becomes the static
# library <name>-core, which the core tests (src/test/cpp → <name>-tests) link
# without a JVM. <name> is the shared library <PREFIX><name>.so built from the
# whole core, exporting only EXPORTS through a version script: every other
# symbol, the base library included, stays local, so several such libraries
# share one process, each with its own copy of the base library.
#
# With JNI: jni.h is on the include path, and
#  - src/test/java/**.java (stub classes with the Java side's packages, classes
#    and native declarations; each loads its library in a static initialiser)
#    are compiled by the pinned javac, which also writes the JNI headers;
#  - the test <name>.exports-match-java-natives compares the library's Java_*
#    exports with those headers' names: none missing, none extra;
#  - src/test/jvm/**.cpp form <name>-jvm-tests, which host one JVM per program
#    ("support/JavaVm.h"), labelled <name> and jvm.
function(quonta_add_deliverable_library name)
  cmake_parse_arguments(ARG "JNI" "DIR;PREFIX" "EXPORTS;DEPS;PRIVATE_DEPS;TEST_DEPS;JAVA_DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_EXPORTS)
    message(FATAL_ERROR "quonta_add_deliverable_library(${name}): EXPORTS is required")
  endif()
  set(core ${name}-core)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/src/main/cpp/*.cpp)
  add_library(${core} STATIC ${srcs})
  target_include_directories(${core} PUBLIC ${ARG_DIR}/src/main/include)
  if(ARG_JNI)
    target_include_directories(${core} PUBLIC ${QUONTA_JNI_INCLUDE_DIRS})
  endif()
  target_link_libraries(${core} PUBLIC base-core ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})

  # The shared library: the whole core, only the entry points visible.
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
  list(JOIN ARG_EXPORTS ";\n    " globals)
  file(CONFIGURE OUTPUT ${version_script} CONTENT "{\n  global:\n    ${globals};\n  local:\n    *;\n};\n")
  set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}.shared.cpp)
  file(CONFIGURE OUTPUT ${empty} CONTENT "// The library's code is its static core, linked whole.\n")
  add_library(${name} SHARED ${empty})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${core}>")
  target_link_options(${name} PRIVATE -Wl,--version-script=${version_script})
  if(NOT QUONTA_SANITIZE)
    # A symbol left undefined would only fail when the JVM loads the library.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${QUONTA_DELIVERABLE_DIR}
    LINK_DEPENDS ${version_script})
  if(DEFINED ARG_PREFIX)
    set_target_properties(${name} PROPERTIES PREFIX "${ARG_PREFIX}")
  endif()

  quonta_add_tests(${name} DIR ${ARG_DIR} DEPS ${core} ${ARG_TEST_DEPS})

  if(NOT ARG_JNI)
    return()
  endif()
  file(GLOB_RECURSE java_sources CONFIGURE_DEPENDS ${ARG_DIR}/src/test/java/*.java)
  if(NOT java_sources)
    return()
  endif()
  set(classes ${CMAKE_CURRENT_BINARY_DIR}/java-classes)
  set(headers ${CMAKE_CURRENT_BINARY_DIR}/java-headers)
  # Stubs may extend the stub classes of the JAVA_DEPS libraries.
  set(stub_class_path)
  set(stub_deps)
  foreach(dep IN LISTS ARG_JAVA_DEPS)
    list(APPEND stub_class_path $<TARGET_PROPERTY:${dep}-java-stubs,QUONTA_JAVA_CLASSES>)
    list(APPEND stub_deps ${dep}-java-stubs)
  endforeach()
  set(class_path_option)
  if(stub_class_path)
    list(JOIN stub_class_path ":" stub_class_path)
    set(class_path_option -cp ${stub_class_path})
  endif()
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/java-stubs.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${classes} ${headers}
    COMMAND ${QUONTA_JAVAC} --release 17 -Xlint:all -Werror ${class_path_option} -d ${classes} -h ${headers}
            ${java_sources}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/java-stubs.stamp
    DEPENDS ${java_sources} ${stub_deps}
    COMMENT "Compiling the Java stubs of ${name}"
    VERBATIM)
  add_custom_target(${name}-java-stubs ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/java-stubs.stamp)
  set_target_properties(${name}-java-stubs PROPERTIES QUONTA_JAVA_CLASSES ${classes})

  add_test(NAME ${name}.exports-match-java-natives
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${name}> -DHEADERS=${headers}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckJniExports.cmake)
  set_tests_properties(${name}.exports-match-java-natives PROPERTIES LABELS ${name})

  # The JVM tests load this library and the JAVA_DEPS libraries by name through
  # their stubs.
  set(class_path ${classes})
  set(needed ${name} ${name}-java-stubs)
  foreach(dep IN LISTS ARG_JAVA_DEPS)
    list(APPEND class_path $<TARGET_PROPERTY:${dep}-java-stubs,QUONTA_JAVA_CLASSES>)
    list(APPEND needed ${dep} ${dep}-java-stubs)
  endforeach()
  list(JOIN class_path ":" class_path)
  quonta_add_tests(${name} DIR ${ARG_DIR} SOURCES_DIR src/test/jvm NAME ${name}-jvm-tests JVM
    DEPS ${core} ${ARG_TEST_DEPS}
    DEFINITIONS QUONTA_TEST_JAVA_CLASS_PATH="${class_path}" QUONTA_TEST_JAVA_LIBRARY_PATH="${QUONTA_DELIVERABLE_DIR}")
  if(TARGET ${name}-jvm-tests)
    add_dependencies(${name}-jvm-tests ${needed})
  endif()
endfunction()
