# Build-time Z80 assembly and embedding of binary images.
find_program(Z80ASM_EXECUTABLE z80asm)

# vessaro_z80asm(<out.bin> <source.asm> [DEPENDS files...]): assemble at
# build time; also writes <out>.lbl (labels) and <out>.lst (listing) beside
# the binary. Files *.inc and <source name>_*.asm beside the source can be
# included and are dependencies, as are the files named.
function(vessaro_z80asm out src)
  cmake_parse_arguments(A "" "" "DEPENDS" ${ARGN})
  if(NOT Z80ASM_EXECUTABLE)
    message(FATAL_ERROR "z80asm not found: run tools/setup-deps")
  endif()
  get_filename_component(dir "${out}" DIRECTORY)
  get_filename_component(base "${out}" NAME_WE)
  get_filename_component(srcdir "${src}" DIRECTORY)
  get_filename_component(srcname "${src}" NAME_WE)
  file(GLOB includes CONFIGURE_DEPENDS "${srcdir}/*.inc" "${srcdir}/${srcname}_*.asm")
  add_custom_command(
    OUTPUT "${out}" "${dir}/${base}.lbl"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${Z80ASM_EXECUTABLE} -I "${srcdir}" -o "${out}" "--list=${dir}/${base}.lst"
            "--label=${dir}/${base}.lbl" "${src}"
    DEPENDS "${src}" ${includes} ${A_DEPENDS}
    WORKING_DIRECTORY "${dir}"
    COMMENT "Assembling ${base}"
    VERBATIM)
endfunction()

# vessaro_embed(<out.cpp> <in.bin> <symbol> [SIZE n]): a C++ file defining
#   extern const unsigned char <symbol>[]; extern const unsigned <symbol>_size;
# With SIZE the build fails unless the binary has exactly n bytes.
function(vessaro_embed out in symbol)
  cmake_parse_arguments(E "" "SIZE" "" ${ARGN})
  if(NOT E_SIZE)
    set(E_SIZE 0)
  endif()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${out} -DSYMBOL=${symbol} -DSIZE=${E_SIZE}
            -P "${CMAKE_SOURCE_DIR}/cmake/embed.cmake"
    DEPENDS "${in}" "${CMAKE_SOURCE_DIR}/cmake/embed.cmake"
    VERBATIM)
endfunction()
