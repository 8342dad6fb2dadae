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

# qarn_test_environment(OUT [NAME=VALUE ...])
# The environment every test runs with: the sanitizer options and suppressions live on
# the tests themselves, so `ctest` alone runs them as ./test.sh does. A NAME=VALUE given
# here replaces the default of that name (a test that must not check for leaks sets its
# own ASAN_OPTIONS).
#
# intercept_tls_get_addr=0: this toolchain's leak checker guesses where a library's
# thread-local block starts from its address alone, and where a block happens to lie 16
# bytes into a page it reads a bogus range and crashes at exit ("Tracer caught signal 11")
# in whichever test loaded such a library. Without the interception the blocks are
# scanned as the heap blocks they are.
function(qarn_test_environment out)
  set(env
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/testing/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/testing/tsan.supp"
    "QT_QPA_PLATFORM=offscreen")
  foreach(setting IN LISTS ARGN)
    string(REGEX REPLACE "=.*" "" key "${setting}")
    list(FILTER env EXCLUDE REGEX "^${key}=")
    list(APPEND env "${setting}")
  endforeach()
  set(${out} "${env}" PARENT_SCOPE)
endfunction()

# qarn_discover_tests(TARGET [LABELS ...] [ENVIRONMENT NAME=VALUE ...] [PROPERTIES ...])
# Every test case of a GoogleTest program becomes a CTest test with the environment
# above. gtest_discover_tests keeps only the first entry of a list-valued property, so
# the environment is set by a file of our own that CTest reads after the discovered list.
function(qarn_discover_tests target)
  cmake_parse_arguments(ARG "" "" "LABELS;ENVIRONMENT;PROPERTIES" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  gtest_discover_tests(${target} PROPERTIES LABELS "${ARG_LABELS}" ${ARG_PROPERTIES} DISCOVERY_TIMEOUT 60)
  qarn_test_environment(env ${ARG_ENVIRONMENT})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake")
  file(WRITE "${script}"
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# qarn_gtest(NAME SOURCES ... LIBS ... [LABELS unit|integration|gui] [ENVIRONMENT ...])
# One GoogleTest executable per library; every test case becomes a CTest test.
function(qarn_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qarn_test_support GTest::gmock GTest::gtest_main)
  qarn_warnings(${name})
  qarn_discover_tests(${name} LABELS ${ARG_LABELS} ENVIRONMENT ${ARG_ENVIRONMENT})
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
  qarn_test_environment(env)
  set_tests_properties(${name} PROPERTIES LABELS fuzz ENVIRONMENT "${env}")
endfunction()
