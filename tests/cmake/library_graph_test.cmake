cmake_minimum_required(VERSION 3.25)
# cmake -P: the cycle finder on small graphs, with and without a cycle.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/LibraryGraph.cmake")

function(expect name expected)
  kiln_find_cycle(cycle ${ARGN})
  if(NOT cycle STREQUAL expected)
    message(FATAL_ERROR "${name}: expected '${expected}', got '${cycle}'")
  endif()
endfunction()

# A diamond has no cycle.
set(KILN_GRAPH_app core net)
set(KILN_GRAPH_net core)
set(KILN_GRAPH_core engine)
set(KILN_GRAPH_engine "")
expect(diamond "" app net core engine)

# Two libraries linking each other.
set(KILN_GRAPH_hotupdate resources)
set(KILN_GRAPH_resources core hotupdate)
expect(pair "hotupdate -> resources -> hotupdate" hotupdate resources core engine)

# A longer loop reached from a node outside it.
set(KILN_GRAPH_top a)
set(KILN_GRAPH_a b)
set(KILN_GRAPH_b c)
set(KILN_GRAPH_c a)
expect(loop "a -> b -> c -> a" top a b c)

# A node linking itself.
set(KILN_GRAPH_self self)
expect(self "self -> self" self)
