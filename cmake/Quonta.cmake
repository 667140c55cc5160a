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
  if(QUONTA_SANITIZE)
    string(REPLACE ";" "," _quonta_san "${QUONTA_SANITIZE}")
    add_compile_options(-fsanitize=${_quonta_san} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${_quonta_san})
  endif()
  if(QUONTA_BUILD_FUZZ)
    # Coverage for libFuzzer in every library; the fuzz programs link the
    # fuzzer itself. Sanitizer reports stop the run so libFuzzer keeps the input.
    add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize-recover=all)
    add_compile_definitions(QUONTA_FUZZING=1)
  endif()
endmacro()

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
#     [EXTRA_SOURCES ...] [EXTRA_INCLUDES ...])
#
# One static library per folder: sources are src/main/cpp/**.cpp, public
# headers src/main/include. Tests in src/test/cpp/**.cpp form <name>-tests,
# registered with ctest under the label <name>.
function(quonta_add_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;PRIVATE_DEPS;TEST_DEPS;EXTRA_SOURCES;EXTRA_INCLUDES" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/src/main/cpp/*.cpp)
  add_library(${name} STATIC ${srcs} ${ARG_EXTRA_SOURCES})
  target_include_directories(${name} PUBLIC ${ARG_DIR}/src/main/include ${ARG_EXTRA_INCLUDES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  quonta_add_tests(${name} DIR ${ARG_DIR} DEPS ${name} ${ARG_TEST_DEPS})
endfunction()

# quonta_add_tests(<label> [DIR <folder>] [NAME <executable>] [DEPS ...] [DEFINITIONS ...])
# Builds <folder>/src/test/cpp/**.cpp into one GoogleTest program.
#   NOT_RUNNABLE: build the program but register one skipped test in place of
#   its tests (a processor that cannot run it).
function(quonta_add_tests label)
  cmake_parse_arguments(ARG "NOT_RUNNABLE" "DIR;NAME" "DEPS;DEFINITIONS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_NAME)
    set(ARG_NAME ${label}-tests)
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${ARG_DIR}/src/test/cpp/*.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${ARG_NAME} ${tests})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  # Every test program may use the base library's test support ("support/...").
  target_include_directories(${ARG_NAME} PRIVATE ${ARG_DIR}/src/test/cpp ${PROJECT_SOURCE_DIR}/base-cpp/core/src/test/cpp)
  target_compile_definitions(${ARG_NAME} PRIVATE ${ARG_DEFINITIONS})
  # Small programs the tests start as child processes: each
  # <folder>/src/test/programs/<stem>.cpp becomes <executable>-<stem>, linked
  # like the tests; the tests find them through QUONTA_TEST_PROGRAM_PREFIX.
  file(GLOB programs CONFIGURE_DEPENDS ${ARG_DIR}/src/test/programs/*.cpp)
  foreach(program IN LISTS programs)
    get_filename_component(stem ${program} NAME_WE)
    add_executable(${ARG_NAME}-${stem} ${program})
    target_link_libraries(${ARG_NAME}-${stem} PRIVATE ${ARG_DEPS})
    target_compile_definitions(${ARG_NAME}-${stem} PRIVATE ${ARG_DEFINITIONS})
    add_dependencies(${ARG_NAME} ${ARG_NAME}-${stem})
  endforeach()
  if(programs)
    target_compile_definitions(${ARG_NAME} PRIVATE
      QUONTA_TEST_PROGRAM_PREFIX="$<TARGET_FILE_DIR:${ARG_NAME}>/${ARG_NAME}-")
  endif()
  if(ARG_NOT_RUNNABLE)
    add_test(NAME ${ARG_NAME}.not-runnable-on-this-processor COMMAND sh -c "exit 77")
    set_tests_properties(${ARG_NAME}.not-runnable-on-this-processor PROPERTIES
      LABELS ${label} SKIP_RETURN_CODE 77)
    return()
  endif()
  gtest_discover_tests(${ARG_NAME}
    PROPERTIES LABELS ${label}
    DISCOVERY_TIMEOUT 120
    TEST_PREFIX "${ARG_NAME}.")
endfunction()

# quonta_add_isa_library(<name> ...same arguments as quonta_add_library...)
#
# Compiles one folder twice, into <name>-sse41 and <name>-avx2, with the
# instruction-set flags above and QUONTA_ISA_SSE41 / QUONTA_ISA_AVX2 defined.
# Tests are built once per level, labelled <name>; the AVX2 tests skip on a
# processor without AVX2.
function(quonta_add_isa_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;PRIVATE_DEPS;TEST_DEPS;EXTRA_SOURCES;EXTRA_INCLUDES" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/src/main/cpp/*.cpp)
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
    quonta_add_tests(${name} DIR ${ARG_DIR} NAME ${target}-tests DEPS ${target} ${ARG_TEST_DEPS} ${runnable})
  endforeach()
endfunction()
