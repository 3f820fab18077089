cmake_minimum_required(VERSION 3.25)
# `kiln api` usage: bad arguments exit 2 naming them, unwritable targets exit 1 naming them.
#   cmake -DKILN=<kiln program> -DOUT=<scratch folder> -P api_command_test.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
file(WRITE "${OUT}/file" "")

# Each case: arguments (separated by '|'), exit status, text expected in the output.
set(cases
    "--frob|2|unknown argument '--frob'"
    "--markdown^--frob|2|unknown argument '--frob'"
    "|2|nothing to write"
    "--luals|2|--luals needs a folder"
    "--luals^--markdown|2|--luals needs a folder"
    "--markdown^a.md^--markdown|2|--markdown is given twice"
    "--help|0|Usage: kiln api"
    "--markdown^${OUT}/absent/api.md|1|cannot write ${OUT}/absent/api.md"
    "--luals^${OUT}/file/stubs|1|cannot create ${OUT}/file/stubs")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 args)
  list(GET fields 1 expected_status)
  list(GET fields 2 expected_text)
  string(REPLACE "^" ";" args "${args}")
  execute_process(COMMAND "${KILN}" api ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL expected_status)
    message(SEND_ERROR "kiln api ${args}: exit ${status}, expected ${expected_status}")
  endif()
  string(FIND "${out}${err}" "${expected_text}" found)
  if(found EQUAL -1)
    message(SEND_ERROR "kiln api ${args}: no '${expected_text}' in:\n${out}${err}")
  endif()
endforeach()
