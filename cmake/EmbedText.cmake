# cmake -DINPUT=<file> -DOUTPUT=<header> -DNAME=<identifier> -DNAMESPACE=<ns> -P EmbedText.cmake
# Writes a header holding the bytes of INPUT as the NUL-terminated constant NAMESPACE::NAME, so
# that a program carries the file's contents without reading it at run time.
file(READ "${INPUT}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
# Sixteen bytes a line.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
     "// Generated at build time from ${source}; edit that file, not this one.\n"
     "#pragma once\n\n"
     "namespace ${NAMESPACE} {\n\n"
     "inline constexpr char ${NAME}[] = {\n    ${bytes}0x00};\n\n"
     "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
