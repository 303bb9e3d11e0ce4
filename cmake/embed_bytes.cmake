# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DFUNCTION=<name> [-DNAMESPACE=<ns>] -P embed_bytes.cmake
#
# Writes a source that holds INPUT's bytes and a function in NAMESPACE (tavren::client unless
# given) that gives them, so that a file the program needs is built into it.
if(NOT NAMESPACE)
  set(NAMESPACE tavren::client)
endif()
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR length "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes
       "${bytes}")
file(WRITE "${OUTPUT}.new"
     "// Made from ${INPUT} by embed_bytes.cmake at build time.\n"
     "#include <cstdint>\n#include <span>\n\n"
     "namespace ${NAMESPACE} {\nnamespace {\n\n"
     "const uint8_t kBytes[${length}] = {\n${bytes}\n};\n\n"
     "}  // namespace\n\n"
     "std::span<const uint8_t> ${FUNCTION}() {\n  return kBytes;\n}\n\n"
     "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
