# Run by CTest before the tests of one GoogleTest program: registers one test
# per test suite of the program, which runs every case of the suite in one
# process (each case still starts from a clean program state; see
# tests/support/kvn_test.h).  A process per case would spend most of its time
# starting up: loading the program and the sanitizers' set-up and leak check.
#
# Set by the including file: KVN_TEST_NAME, KVN_TEST_PROGRAM, KVN_TEST_LIST,
# KVN_TEST_DIR, KVN_TEST_LABELS.  The suite list is made again whenever the
# program is newer than it.
if(NOT EXISTS "${KVN_TEST_PROGRAM}")
  add_test("${KVN_TEST_NAME}_NOT_BUILT" "${KVN_TEST_NAME}_NOT_BUILT")
  return()
endif()
if(NOT EXISTS "${KVN_TEST_LIST}" OR "${KVN_TEST_PROGRAM}" IS_NEWER_THAN "${KVN_TEST_LIST}")
  execute_process(COMMAND "${KVN_TEST_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${KVN_TEST_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${KVN_TEST_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}${errors}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(content "")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column: "Suite." or "Prefix/Suite/0.  # TypeParam = ...".
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND content
        "add_test([=[${KVN_TEST_NAME}.${suite}]=] [=[${KVN_TEST_PROGRAM}]=] [=[--gtest_filter=${suite}.*]=])\n"
        "set_tests_properties([=[${KVN_TEST_NAME}.${suite}]=] PROPERTIES "
        "WORKING_DIRECTORY [=[${KVN_TEST_DIR}]=] LABELS [=[${KVN_TEST_LABELS}]=])\n")
    endif()
  endforeach()
  file(WRITE "${KVN_TEST_LIST}" "${content}")
endif()
include("${KVN_TEST_LIST}")
