# Helpers for the test, fuzz and benchmark trees.
#
#   tonvik_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
#     A GoogleTest executable whose cases become CTest tests. Labels in use:
#       threads  - lock-free hand-overs and threaded code; also run under ThreadSanitizer
#       x11      - needs an X server (the test starts Xvfb itself)
#       jack, pulseaudio - need those servers (the test starts them itself)
#   tonvik_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>] [CORPUS <dir>])
#     A libFuzzer target (only with TONVIK_FUZZ); runs TONVIK_FUZZ_SECONDS as a test labelled "fuzz".
#   tonvik_add_bench(<name> SOURCES <files...> [LIBS <targets...>])
#     A Google Benchmark program.

find_package(GTest REQUIRED)
include(GoogleTest)

set_property(GLOBAL PROPERTY TONVIK_THREAD_TESTS "")
set_property(GLOBAL PROPERTY TONVIK_FUZZERS "")

function(tonvik_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE TONVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             TONVIK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Tests that play audio through a JACK server run alone: the dummy driver drops periods when the
  # machine is saturated, which would make their pass-through and level checks fail for reasons of load.
  set(serial FALSE)
  if("jack" IN_LIST ARG_LABELS)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES RUN_SERIAL ${serial})
  # The labels are set by a file of our own that CTest reads after the discovered tests: passed through
  # gtest_discover_tests' PROPERTIES, a list of labels is split and only its first label would arrive.
  if(ARG_LABELS)
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_file}
         "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
  if("threads" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY TONVIK_THREAD_TESTS ${name})
  endif()
endfunction()

function(tonvik_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT TONVIK_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus_args "")
  if(ARG_CORPUS)
    # Seeds are read from the source tree; new inputs go to a scratch directory in the build tree.
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    file(MAKE_DIRECTORY ${work})
    set(corpus_args ${work} ${ARG_CORPUS})
  endif()
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${TONVIK_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
                   -print_final_stats=1 ${corpus_args})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  set_property(GLOBAL APPEND PROPERTY TONVIK_FUZZERS ${name})
endfunction()

function(tonvik_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE TONVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             TONVIK_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# Aggregate targets so a sanitizer build compiles only what it runs.
function(tonvik_finish_test_targets)
  get_property(thread_tests GLOBAL PROPERTY TONVIK_THREAD_TESTS)
  add_custom_target(tonvik_thread_tests)
  if(thread_tests)
    add_dependencies(tonvik_thread_tests ${thread_tests})
  endif()
  get_property(fuzzers GLOBAL PROPERTY TONVIK_FUZZERS)
  add_custom_target(tonvik_fuzzers)
  if(fuzzers)
    add_dependencies(tonvik_fuzzers ${fuzzers})
  endif()
endfunction()
