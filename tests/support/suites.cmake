# Run by ctest when it starts: registers one test per GoogleTest suite of SUITES_BINARY, read
# from its --gtest_list_tests, named AREA.Suite. A suite's cases share one process, whose
# start-up (a fifth of a second under the sanitizers) each case would otherwise repeat; the
# binary's own output names the case that failed.
if(NOT EXISTS "${SUITES_BINARY}")
  # Not built: one test that fails and says so, rather than no test at all.
  add_test("${SUITES_AREA}.NOT_BUILT" "${SUITES_BINARY}")
  return()
endif()
execute_process(COMMAND "${SUITES_BINARY}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 60 ERROR_QUIET)
if(NOT listed EQUAL 0)
  add_test("${SUITES_AREA}.LIST_FAILED" "${SUITES_BINARY}" --gtest_list_tests)
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "Suite." or "Prefix/Suite.  # TypeParam = …" opens a suite; its cases are indented.
  if(line MATCHES "^([^ #]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    add_test("${SUITES_AREA}.${suite}" "${SUITES_BINARY}" "--gtest_filter=${suite}.*")
    set_tests_properties("${SUITES_AREA}.${suite}" PROPERTIES
      ENVIRONMENT "${SUITES_ENVIRONMENT}" TIMEOUT 600)
  endif()
endforeach()
