# Helpers shared by the folder libraries and the test programs.

set(KVN_LIBRARIES "" CACHE INTERNAL "")

# kvn_add_library(<name> <folder>): every .cpp directly in <folder> becomes
# part of the static library kvn_<name>.
function(kvn_add_library name folder)
  file(GLOB srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_library(kvn_${name} STATIC ${srcs})
  target_include_directories(kvn_${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  set(KVN_LIBRARIES ${KVN_LIBRARIES} kvn_${name} CACHE INTERNAL "")
endfunction()

# kvn_add_tests(<name> <folder> [LABELS ...]): every .cpp in tests/<folder>
# becomes one GoogleTest program, test_<name>, registered with CTest.
function(kvn_add_tests name folder)
  cmake_parse_arguments(T "" "" "LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE kvn_testsupport kvn_all GTest::gtest GTest::gtest_main)
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()
