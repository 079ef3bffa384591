# Helpers shared by the folder libraries and the test programs.

set(KVN_LIBRARIES "" CACHE INTERNAL "")

# kvn_add_library(<name> <folder>): every .cpp directly in <folder> becomes
# part of the static library kvn_<name>, which links the libraries of its
# layer and of the layers below (cmake/layers.cmake, kvn_link_layers).  When
# KVN_PCH_HEADERS names headers, the first library precompiles them and the
# others use its copy.
function(kvn_add_library name folder)
  get_property(linked GLOBAL PROPERTY KVN_LAYERS_LINKED)
  if(linked)
    message(FATAL_ERROR "kvn_add_library(${name}) comes after kvn_link_layers()")
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_library(kvn_${name} STATIC ${srcs})
  target_include_directories(kvn_${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  if(KVN_PCH_HEADERS)
    get_property(owner GLOBAL PROPERTY KVN_PCH_OWNER)
    if(owner)
      target_precompile_headers(kvn_${name} REUSE_FROM ${owner})
    else()
      target_precompile_headers(kvn_${name} PRIVATE ${KVN_PCH_HEADERS})
      set_property(GLOBAL PROPERTY KVN_PCH_OWNER kvn_${name})
    endif()
  endif()
  set_property(TARGET kvn_${name} PROPERTY KVN_FOLDER "${folder}")
  set(KVN_LIBRARIES ${KVN_LIBRARIES} kvn_${name} CACHE INTERNAL "")
endfunction()

# kvn_add_tests(<name> <folder> [BASE] [LAYER <layer>] [LABELS ...]): every .cpp in
# tests/<folder> becomes one GoogleTest program, test_<name>, registered with
# CTest as one test per test suite (named <name>.<suite>; see
# kvn_suites.cmake).  The program links the test support of <layer> (which
# brings the support of the layers below) and the libraries of <layer> and
# below: by default the layer of the product folder <folder> names
# (trace_core is trace/core, emu_live is emu).  The registrations of its
# fixtures (KvnTest_RegisterLayers) are those of <layer>.  With BASE the
# program builds and links with GoogleTest and the test base only, not the
# shared test support.
function(kvn_add_tests name folder)
  cmake_parse_arguments(T "BASE" "LAYER" "LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  if(CMAKE_UNITY_BUILD AND KVN_UNITY_TESTS)
    kvn_unity_tests_alone(${srcs})
  endif()
  if(NOT T_LAYER)
    string(REGEX REPLACE "_live$" "" product "${folder}")
    string(REPLACE "_" "/" product "${product}")
    kvn_folder_layer("${product}" T_LAYER)
  endif()
  if(T_BASE)
    add_executable(test_${name} ${srcs})
    target_link_libraries(test_${name} PRIVATE kvn_testbase GTest::gtest GTest::gtest_main)
    # Its own copy, so that it builds without the test support.
    target_precompile_headers(test_${name} PRIVATE <gtest/gtest.h>)
  else()
    kvn_test_registration(${T_LAYER} registration)
    add_executable(test_${name} ${srcs} "${registration}")
    target_link_libraries(test_${name} PRIVATE kvn_testsupport_${T_LAYER} GTest::gtest GTest::gtest_main)
    target_precompile_headers(test_${name} REUSE_FROM kvn_testsupport_host)
  endif()
  kvn_link_layer(test_${name} ${T_LAYER})
  kvn_register_suites(${name} LABELS ${T_LABELS})
endfunction()

# kvn_test_registration(<layer> <var>): the file that defines the test
# fixtures' registrations for programs of <layer>:
# tests/support/layers/register_<layer>.cpp, else that of the nearest layer
# below it that it may use.
function(kvn_test_registration layer var)
  list(FIND KVN_LAYERS "${layer}" index)
  set(lower ${index})
  while(lower GREATER_EQUAL 0)
    kvn_layer_may_use(${index} ${lower} may)
    list(GET KVN_LAYERS ${lower} lower_layer)
    set(file "${PROJECT_SOURCE_DIR}/tests/support/layers/register_${lower_layer}.cpp")
    if(may AND EXISTS "${file}")
      set(${var} "${file}" PARENT_SCOPE)
      return()
    endif()
    math(EXPR lower "${lower} - 1")
  endwhile()
  message(FATAL_ERROR "No tests/support/layers/register_<layer>.cpp for the layer ${layer} or one below it")
endfunction()

# kvn_register_suites(<name> [LABELS ...]): registers the test suites of the
# GoogleTest program test_<name> with CTest, one test per suite.
function(kvn_register_suites name)
  cmake_parse_arguments(T "" "" "LABELS" ${ARGN})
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
