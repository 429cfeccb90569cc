# cmake -DOBJECT=<the compiled BPF object> -DSOURCE=<the C++ source to write>
#       -P EmbedObject.cmake
# Writes the object's bytes as the arrays QZCallerWalksObject.h declares.
file(READ ${OBJECT} _hex HEX)
string(LENGTH "${_hex}" _digits)
math(EXPR _size "${_digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" _bytes "${_bytes}")
file(WRITE ${SOURCE}.new
     "// Made by the build from kernel/QZCallerWalks.bpf.c: not to be edited.\n"
     "#include \"QZCallerFacts/QZCallerWalksObject.h\"\n\n"
     "alignas(8) unsigned char const kQZCallerWalksObject[] = {\n${_bytes}\n};\n"
     "size_t const kQZCallerWalksObjectSize = ${_size};\n")
file(RENAME ${SOURCE}.new ${SOURCE})
