# Shared compile settings and the helper that turns one src/ folder into one static library.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

add_library(kiln_options INTERFACE)
target_compile_options(kiln_options INTERFACE -Wall -Wextra -Wpedantic)
if(KILN_WERROR)
  target_compile_options(kiln_options INTERFACE -Werror)
endif()
if(KILN_SANITIZE)
  target_compile_options(kiln_options INTERFACE -fsanitize=${KILN_SANITIZE} -fno-omit-frame-pointer
                                                -fno-sanitize-recover=all)
  target_link_options(kiln_options INTERFACE -fsanitize=${KILN_SANITIZE})
endif()

# kiln_library(<name> DEPS <targets...> [LUA_DEPS <targets...>] [LUA_SOURCES <files...>]): every
# .cpp of the current folder becomes the static library kiln_<name> (a sub-folder is a library of
# its own); includes are rooted at src/. The folder's script face, lua_<name>.cpp and the further
# face files LUA_SOURCES names, is left out of it and built into kiln_<name>_lua on top of
# kiln_<name> and the Lua bridge, so the C++ library links no Lua.
function(kiln_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;LUA_DEPS;LUA_SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(face "${CMAKE_CURRENT_SOURCE_DIR}/lua_${name}.cpp")
  list(TRANSFORM ARG_LUA_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  list(REMOVE_ITEM sources "${face}" ${ARG_LUA_SOURCES})
  add_library(kiln_${name} STATIC ${sources})
  target_include_directories(kiln_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(kiln_${name} PUBLIC kiln_options ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY KILN_LIBRARIES kiln_${name})
  if(EXISTS "${face}")
    add_library(kiln_${name}_lua STATIC "${face}" ${ARG_LUA_SOURCES})
    target_link_libraries(kiln_${name}_lua PUBLIC kiln_${name} kiln_lua ${ARG_LUA_DEPS})
    set_property(GLOBAL APPEND PROPERTY KILN_LIBRARIES kiln_${name}_lua)
  endif()
endfunction()
