# Writes a C++ source holding the bytes of INPUT as the array NAME (and
# NAME_size) in namespace assets, for a program to carry a file the build made.
# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAME=kName -P EmbedBytes.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
# Lines of a reasonable length, for any tool that reads the source.
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new
  "// Made by the build from ${INPUT}; do not edit.\n#include <cstddef>\n\nnamespace assets {\n"
  "extern const unsigned char ${NAME}[${size}];\nextern const std::size_t ${NAME}_size;\n"
  "const unsigned char ${NAME}[${size}] = {\n${bytes}};\nconst std::size_t ${NAME}_size = ${size};\n"
  "}  // namespace assets\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
