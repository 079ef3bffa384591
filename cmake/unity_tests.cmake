# Test programs in batches (KVN_UNITY_TESTS): the sources of a test program
# give their helpers in anonymous namespaces the names they like, so that two
# of them in one batch could clash or, worse, one's call could pick the
# other's overload.  kvn_unity_tests_alone(<sources>) compiles alone every
# source that defines at file level a name an earlier source of the same
# program defines: a function (the name before the first parenthesis of a
# line that starts at the first column), a class, struct, enum or alias, a
# constant or variable, or a macro.  What it misses shows as a compile error
# of the batch; such a source goes on the list of cmake/unity_alone.cmake.
set(KVN_UNITY_NAME_LINE "^(#define[ \t]+[A-Za-z_]|(struct|class|enum|union|using)[ \t]|[A-Za-z_][^;{}]*[A-Za-z0-9_][ \t]*(\\(|=|\\[|\\{|;))")

function(kvn_unity_tests_alone)
  set(seen "")
  foreach(src IN LISTS ARGN)
    file(STRINGS "${src}" lines REGEX "${KVN_UNITY_NAME_LINE}")
    set(names "")
    foreach(line IN LISTS lines)
      set(name "")
      if(line MATCHES "^#define[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
        set(name "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^(struct|class|union|enum[ \t]+class|enum[ \t]+struct|enum|using)[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
        set(name "${CMAKE_MATCH_2}")
        if(name STREQUAL "namespace")
          set(name "")
        endif()
      elseif(line MATCHES "^(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE|namespace|template|return|static_assert|extern \"C\")")
      elseif(line MATCHES "^[^(=\\[{;]*[^A-Za-z0-9_:~]([A-Za-z_][A-Za-z0-9_]*)[ \t]*(\\(|=|\\[|\\{|;)")
        set(name "${CMAKE_MATCH_1}")
      endif()
      if(name AND NOT name MATCHES "^(operator|main)$")
        list(APPEND names "${name}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES names)
    set(clash OFF)
    foreach(name IN LISTS names)
      if(";${seen};" MATCHES ";${name};")
        set(clash ON)
        break()
      endif()
    endforeach()
    if(clash)
      set_source_files_properties("${src}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    else()
      list(APPEND seen ${names})
    endif()
  endforeach()
endfunction()
