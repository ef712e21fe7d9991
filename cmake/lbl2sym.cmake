# Turns a z80asm label file ("name:<tab>equ $XXXX") into a symbol table text
# ("XXXX NAME" lines after two comment lines) stored as a C++ string constant.
# Only labels with addresses FIRST..LAST (hexadecimal) are kept.
file(STRINGS "${IN}" lines)
math(EXPR first "0x${FIRST}" OUTPUT_FORMAT DECIMAL)
math(EXPR last "0x${LAST}" OUTPUT_FORMAT DECIMAL)
set(body "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_.]*):[ \t]+equ[ \t]+\\$([0-9A-Fa-f]+)")
    set(name "${CMAKE_MATCH_1}")
    string(TOUPPER "${CMAKE_MATCH_2}" hex)
    math(EXPR value "0x${hex}" OUTPUT_FORMAT DECIMAL)
    if(value GREATER_EQUAL first AND value LESS_EQUAL last)
      string(LENGTH "${hex}" n)
      while(n LESS 4)
        string(PREPEND hex "0")
        math(EXPR n "${n} + 1")
      endwhile()
      string(APPEND body "${hex} ${name}\\n")
    endif()
  endif()
endforeach()
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN}; do not edit.\n"
  "extern const char ${SYMBOL}[];\n"
  "const char ${SYMBOL}[] =\n"
  "    \"; ${SOURCE}\\n\"\n"
  "    \"; labels of the built-in ROM, made at build time\\n\"\n"
  "    \"${body}\";\n")
file(RENAME "${OUT}.tmp" "${OUT}")
