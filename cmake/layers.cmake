# The layers of the tree, bottom to top.  A folder may include and link the
# folders of its own layer and of every layer below it, never one above.  A
# folder belongs to the layer of its longest listed prefix: drivers/main is
# top, drivers is target, trace/core is features through trace.  Where a lower
# layer must reach up (a run-control stop that redraws windows, a message that
# paints the message line), it declares a hook and the upper layer registers
# itself at start-up (drivers/main/kvnview_main.cpp).
#
#   host       memory, strings, files and paths, 64-bit and soft-float
#              arithmetic, containers, packers, byte order, the module-state
#              registry, the trap, the platform interface
#   language   the command processor, scripts and messages, and the window
#              model: they call each other by design
#   isa        the NIOS II decoder, assembler, disassembler and the
#              instruction-set simulator's execution core; it uses only host
#   target     drivers and transports, run control and breakpoints, the
#              simulator back end with its plug-in bus (simul/) and the
#              shared-resource client (sr/) that the bring-up uses: back ends
#              and run control register with each other by design
#   knowledge  the load framework, object formats, the symbol database, HLL
#   features   views, trace, flash, tools and the other user-level features
#   top        the display back ends and the program entry
set(KVN_LAYERS host language isa target knowledge features top)
set(KVN_LAYER_host core/host)
set(KVN_LAYER_language core window)
set(KVN_LAYER_isa cpu)
set(KVN_LAYER_target drivers emu simul sr)
set(KVN_LAYER_knowledge symbols hll)
set(KVN_LAYER_features views trace trace/analyzer trace/core trace/cts trace/display trace/flow trace/items trace/methods trace/perf trace/stat trace/trigger trace/port trace/stream trace/jaxtel trace/probe trace/integrator trace/pod flash tools rtos jtag)
set(KVN_LAYER_top platform/x11 platform/win32 drivers/main)
# A layer that may use only some of the layers below it: the instruction-set
# core needs no more than the host services (so its tests link only those).
set(KVN_LAYER_USES_isa host)

# Top folders of the source tree that hold no product code (build trees,
# recognised by their CMakeCache.txt, and hidden folders are never product
# code either).
set(KVN_LAYER_OUTSIDE tests bench sys cmake)

# kvn_layer_of(<folder> <var>): the index in KVN_LAYERS of the layer that
# <folder> (a path from the tree's root) belongs to, by longest prefix, or -1.
function(kvn_layer_of folder var)
  set(best -1)
  set(best_length 0)
  set(index 0)
  foreach(layer IN LISTS KVN_LAYERS)
    foreach(prefix IN LISTS KVN_LAYER_${layer})
      string(LENGTH "${prefix}" length)
      if((folder STREQUAL prefix OR folder MATCHES "^${prefix}/") AND length GREATER best_length)
        set(best ${index})
        set(best_length ${length})
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${var} ${best} PARENT_SCOPE)
endfunction()

# kvn_layer_may_use(<index> <lower index> <var>): whether layer <index> may
# use layer <lower index> (its own layer, or one below that its
# KVN_LAYER_USES_<layer> list names when it has one).
function(kvn_layer_may_use index lower var)
  set(result FALSE)
  if(lower EQUAL index)
    set(result TRUE)
  elseif(lower LESS index)
    list(GET KVN_LAYERS ${index} layer)
    list(GET KVN_LAYERS ${lower} lower_layer)
    if(NOT DEFINED KVN_LAYER_USES_${layer} OR lower_layer IN_LIST KVN_LAYER_USES_${layer})
      set(result TRUE)
    endif()
  endif()
  set(${var} ${result} PARENT_SCOPE)
endfunction()

# kvn_write_layer_table(<file>): the table for the include check, one line per
# layer ("layer <name> <folder>...", bottom first), one per restricted layer
# ("uses <layer> <lower layer>...") and one of the folders outside the layers
# ("outside <folder>...").
function(kvn_write_layer_table file)
  set(content "")
  foreach(layer IN LISTS KVN_LAYERS)
    list(JOIN KVN_LAYER_${layer} " " folders)
    string(APPEND content "layer ${layer} ${folders}\n")
  endforeach()
  foreach(layer IN LISTS KVN_LAYERS)
    if(DEFINED KVN_LAYER_USES_${layer})
      list(JOIN KVN_LAYER_USES_${layer} " " uses)
      string(APPEND content "uses ${layer} ${uses}\n")
    endif()
  endforeach()
  list(JOIN KVN_LAYER_OUTSIDE " " outside)
  string(APPEND content "outside ${outside}\n")
  file(GENERATE OUTPUT "${file}" CONTENT "${content}")
endfunction()

# kvn_layer_libraries(<layer index> <var>): the folder libraries of that
# layer and of the layers below it that it may use.
function(kvn_layer_libraries index var)
  set(libraries "")
  foreach(library IN LISTS KVN_LIBRARIES)
    get_target_property(folder ${library} KVN_FOLDER)
    kvn_layer_of("${folder}" layer)
    if(layer LESS 0)
      message(FATAL_ERROR "The folder ${folder} of ${library} is not in cmake/layers.cmake")
    endif()
    kvn_layer_may_use(${index} ${layer} may)
    if(may)
      list(APPEND libraries ${library})
    endif()
  endforeach()
  set(${var} ${libraries} PARENT_SCOPE)
endfunction()

# kvn_link_layers(): links every folder library to the libraries of the
# layers below its own and to the other libraries of its own layer.  The
# folders of one layer call each other, so their libraries form a cycle;
# CMake repeats a cycle of static libraries on the link line (the count is
# LINK_INTERFACE_MULTIPLICITY), which a linker that reads archives in order
# needs: a pass over the cycle can pull in an object that calls into a
# library read before it, so a layer's cycle is repeated once for each of its
# libraries (at least three times).  Called once every folder library exists.
function(kvn_link_layers)
  set_property(GLOBAL PROPERTY KVN_LAYERS_LINKED TRUE)
  foreach(library IN LISTS KVN_LIBRARIES)
    get_target_property(folder ${library} KVN_FOLDER)
    kvn_layer_of("${folder}" layer)
    kvn_layer_libraries(${layer} libraries)
    list(REMOVE_ITEM libraries ${library})
    target_link_libraries(${library} PUBLIC ${libraries})
    set(peers 0)
    foreach(other IN LISTS KVN_LIBRARIES)
      get_target_property(other_folder ${other} KVN_FOLDER)
      kvn_layer_of("${other_folder}" other_layer)
      if(other_layer EQUAL layer)
        math(EXPR peers "${peers} + 1")
      endif()
    endforeach()
    if(peers LESS 3)
      set(peers 3)
    endif()
    set_property(TARGET ${library} PROPERTY LINK_INTERFACE_MULTIPLICITY ${peers})
  endforeach()
endfunction()

# kvn_link_layer(<target> <layer>): <target> links the libraries of <layer>
# and of the layers below it that it may use.  Each library brings the ones
# it links (kvn_link_layers) after it, the cycle of one layer repeated, so a
# linker that reads archives in turn (GNU ld) resolves the program as lld does.
function(kvn_link_layer target layer)
  list(FIND KVN_LAYERS "${layer}" index)
  if(index LESS 0)
    message(FATAL_ERROR "kvn_link_layer(${target}): no layer ${layer}")
  endif()
  kvn_layer_libraries(${index} libraries)
  target_link_libraries(${target} PRIVATE ${libraries})
endfunction()

# kvn_folder_layer(<folder> <var>): the name of the layer of <folder>.
function(kvn_folder_layer folder var)
  kvn_layer_of("${folder}" index)
  if(index LESS 0)
    message(FATAL_ERROR "The folder ${folder} is not in cmake/layers.cmake")
  endif()
  list(GET KVN_LAYERS ${index} layer)
  set(${var} ${layer} PARENT_SCOPE)
endfunction()
