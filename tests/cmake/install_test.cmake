cmake_minimum_required(VERSION 3.25)
# cmake -DBUILD_DIR=... -DPREFIX=... -P: installs the build under a fresh PREFIX, checks that the
# program, its default settings and the sample content are there, and that the installed
# program packs the installed sample content.
foreach(var BUILD_DIR PREFIX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

foreach(file bin/kiln share/kiln/kiln-settings.json share/kiln/examples/serve.json
             share/kiln/examples/content/packages.json share/doc/kiln/LICENSE)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "${file} was not installed under ${PREFIX}")
  endif()
endforeach()

execute_process(COMMAND "${PREFIX}/bin/kiln" pack "${PREFIX}/share/kiln/examples/content"
                        "${PREFIX}/release"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS "${PREFIX}/release/version.kiln3d")
  message(FATAL_ERROR "the installed kiln did not pack the installed examples (${result}):\n"
                      "${output}")
endif()
