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

# kvn_add_tests(<name> <folder> [LABELS ...] [LINK ...]): every .cpp in
# tests/<folder> becomes one GoogleTest program, test_<name>, registered with
# CTest as one test per test suite (named <name>.<suite>; see
# kvn_suites.cmake).  With LINK the program links only those libraries (and
# GoogleTest), without the test support library.
function(kvn_add_tests name folder)
  cmake_parse_arguments(T "" "" "LABELS;LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  if(T_LINK)
    target_link_libraries(test_${name} PRIVATE ${T_LINK} GTest::gtest GTest::gtest_main)
    target_compile_definitions(test_${name} PRIVATE
      KVN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KVN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  else()
    target_link_libraries(test_${name} PRIVATE kvn_testsupport kvn_all GTest::gtest GTest::gtest_main)
    target_precompile_headers(test_${name} REUSE_FROM kvn_testsupport)
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/test_${name}_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(KVN_TEST_NAME [=[${name}]=])
set(KVN_TEST_PROGRAM [=[$<TARGET_FILE:test_${name}>]=])
set(KVN_TEST_LIST [=[${CMAKE_CURRENT_BINARY_DIR}/test_${name}_suites.cmake]=])
set(KVN_TEST_DIR [=[${CMAKE_CURRENT_BINARY_DIR}]=])
set(KVN_TEST_LABELS [=[${T_LABELS}]=])
include([=[${PROJECT_SOURCE_DIR}/cmake/kvn_suites.cmake]=])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
