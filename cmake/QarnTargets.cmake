# Helpers every library folder uses, so warnings, tests and labels stay uniform.

# Warnings for the project's own code; third-party headers come in as SYSTEM.
function(qarn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# qarn_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library whose headers are included from the repository root ("kit/flag.h").
function(qarn_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  qarn_warnings(${name})
endfunction()

# qarn_gtest(NAME SOURCES ... LIBS ... [LABELS unit|integration|gui] [ENVIRONMENT ...])
# One GoogleTest executable per library; every test case becomes a CTest test.
function(qarn_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qarn_test_support GTest::gmock GTest::gtest_main)
  qarn_warnings(${name})
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${ARG_ENVIRONMENT}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# qarn_fuzzer(NAME SOURCES ... LIBS ... SEEDS dir)
# A libFuzzer target and a CTest test that runs it briefly on its seed corpus.
function(qarn_fuzzer name)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  qarn_warnings(${name})
  set(corpus "${CMAKE_CURRENT_BINARY_DIR}/corpus/${name}")
  file(MAKE_DIRECTORY "${corpus}")
  if(NOT DEFINED QARN_FUZZ_SECONDS)
    set(QARN_FUZZ_SECONDS 5)
  endif()
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=${QARN_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10
            -print_final_stats=0 "${corpus}" "${ARG_SEEDS}")
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
endfunction()
