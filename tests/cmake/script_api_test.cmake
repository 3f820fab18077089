cmake_minimum_required(VERSION 3.25)
# The checked-in script API reference matches the registrations, and the LuaLS stubs are Lua.
#   cmake -DKILN=<kiln program> -DSOURCE=<repository> -DBUILD=<build folder> -DOUT=<scratch>
#         -P script_api_test.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${KILN}" api --markdown "${OUT}/script-api.md" --luals "${OUT}/luals"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kiln api failed (${status})")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}/script-api.md"
                        "${SOURCE}/docs/script-api.md" RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "docs/script-api.md is out of date (the generated text is ${OUT}/script-api.md). "
                      "Regenerate it with:\n  cmake --build ${BUILD} --target script-api")
endif()

file(GLOB stubs "${OUT}/luals/*.lua")
if(NOT stubs)
  message(FATAL_ERROR "kiln api --luals wrote no stub files")
endif()
execute_process(COMMAND "${KILN}" lua "${CMAKE_CURRENT_LIST_DIR}/compile_lua_files.lua" ${stubs}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a LuaLS stub in ${OUT}/luals is no valid Lua")
endif()
