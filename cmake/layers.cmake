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
#              instruction-set simulator's execution core
#   target     drivers and transports, run control and breakpoints, the
#              simulator back end: back ends and run control register with
#              each other by design
#   knowledge  the load framework, object formats, the symbol database, HLL
#   features   views, trace, flash, tools and the other user-level features
#   top        the display back ends and the program entry
set(KVN_LAYERS host language isa target knowledge features top)
set(KVN_LAYER_host core/host)
set(KVN_LAYER_language core window)
set(KVN_LAYER_isa cpu)
set(KVN_LAYER_target drivers emu)
set(KVN_LAYER_knowledge symbols hll)
set(KVN_LAYER_features views trace trace/analyzer trace/core trace/items trace/methods flash tools simul sr rtos jtag)
set(KVN_LAYER_top platform/x11 platform/win32 drivers/main)

# Top folders of the source tree that hold no product code (build trees,
# recognised by their CMakeCache.txt, and hidden folders are never product
# code either).
set(KVN_LAYER_OUTSIDE tests bench sys cmake)

# Programs that still link every library as one rescan group, because code
# below them still calls upward (see the end of this file).  Each entry goes
# once the calls that keep it here are registrations.
set(KVN_LAYER_PENDING)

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

# kvn_write_layer_table(<file>): the table for the include check, one line per
# layer ("layer <name> <folder>...", bottom first) and one of the folders
# outside the layers ("outside <folder>...").
function(kvn_write_layer_table file)
  set(content "")
  foreach(layer IN LISTS KVN_LAYERS)
    list(JOIN KVN_LAYER_${layer} " " folders)
    string(APPEND content "layer ${layer} ${folders}\n")
  endforeach()
  list(JOIN KVN_LAYER_OUTSIDE " " outside)
  string(APPEND content "outside ${outside}\n")
  file(GENERATE OUTPUT "${file}" CONTENT "${content}")
endfunction()
