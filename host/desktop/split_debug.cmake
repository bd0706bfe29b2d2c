# Run by `cmake --install` once the program is in place: its debug information
# (most of its size) goes to .debug/NAME.debug beside it, compressed, and the
# program keeps a .gnu_debuglink to it, through which gdb finds it at any
# prefix; the build-id note, kept in both, pairs them. The build tree keeps its
# program whole for the tests and debugging there.
# Needs SPLIT_PROGRAM (the installed file, DESTDIR included), SPLIT_OBJCOPY and SPLIT_READELF.
execute_process(COMMAND ${SPLIT_READELF} --section-headers --wide ${SPLIT_PROGRAM}
  OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read the sections of ${SPLIT_PROGRAM}")
endif()
if(NOT sections MATCHES "[.]debug_info")
  # Built without debug information, or stripped by --strip already.
  return()
endif()
get_filename_component(dir ${SPLIT_PROGRAM} DIRECTORY)
get_filename_component(name ${SPLIT_PROGRAM} NAME)
set(debug ${dir}/.debug/${name}.debug)
file(MAKE_DIRECTORY ${dir}/.debug)
message(STATUS "Installing: ${debug}")
execute_process(COMMAND ${SPLIT_OBJCOPY} --only-keep-debug --compress-debug-sections=zlib ${SPLIT_PROGRAM} ${debug}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot copy the debug information of ${SPLIT_PROGRAM} to ${debug}")
endif()
# In place: objcopy writes a new file and renames it over the program, keeping its mode.
execute_process(COMMAND ${SPLIT_OBJCOPY} --strip-debug --add-gnu-debuglink=${debug} ${SPLIT_PROGRAM}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot strip ${SPLIT_PROGRAM}")
endif()
# objcopy gave it the program's mode; it is data.
file(CHMOD ${debug} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${debug})
