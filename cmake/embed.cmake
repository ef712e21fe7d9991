# Writes a binary file as a C++ byte array (run with cmake -P).
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" nhex)
math(EXPR n "${nhex} / 2")
if(NOT SIZE EQUAL 0 AND NOT n EQUAL SIZE)
  message(FATAL_ERROR "${IN} is ${n} bytes, expected ${SIZE}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN}; do not edit.\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const unsigned ${SYMBOL}_size;\n"
  "const unsigned char ${SYMBOL}[] = {\n  ${bytes}\n};\n"
  "const unsigned ${SYMBOL}_size = ${n};\n")
file(RENAME "${OUT}.tmp" "${OUT}")
