# The energy-dependent tables are committed as data/NAME.tar.xz, each holding NAME.bin. They are
# unpacked into <build>/data, where src/data/tables.S includes them with .incbin. A changed archive
# unpacks again and reassembles tables.S; nothing is unpacked, parsed or copied at run time.
file(GLOB TESSARO_TABLE_ARCHIVES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/*.tar.xz)
set(TESSARO_TABLE_DIR ${CMAKE_CURRENT_BINARY_DIR}/data)
file(MAKE_DIRECTORY ${TESSARO_TABLE_DIR})

set(TESSARO_TABLE_FILES)
foreach(archive ${TESSARO_TABLE_ARCHIVES})
  get_filename_component(table ${archive} NAME)
  string(REGEX REPLACE "\\.tar\\.xz$" "" table ${table})
  set(bin ${TESSARO_TABLE_DIR}/${table}.bin)
  # The archive stores a zero time stamp: touch the unpacked file so it is newer than its archive.
  add_custom_command(OUTPUT ${bin}
    COMMAND ${CMAKE_COMMAND} -E tar xf ${archive}
    COMMAND ${CMAKE_COMMAND} -E touch ${bin}
    WORKING_DIRECTORY ${TESSARO_TABLE_DIR}
    DEPENDS ${archive}
    COMMENT "Unpacking table ${table}"
    VERBATIM)
  list(APPEND TESSARO_TABLE_FILES ${bin})
endforeach()

add_custom_target(tessaro_tables DEPENDS ${TESSARO_TABLE_FILES})
add_dependencies(tessaro_kernel tessaro_tables)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/data/tables.S PROPERTIES
  OBJECT_DEPENDS "${TESSARO_TABLE_FILES}")
target_compile_options(tessaro_kernel PRIVATE $<$<COMPILE_LANGUAGE:ASM>:-I${TESSARO_TABLE_DIR}>)
