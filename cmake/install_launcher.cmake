# Run by `cmake --install`: writes the launcher entry with the absolute
# path of the installed program (known only now, from the install prefix)
# and installs it. Expects VELORIN_IDENTIFIER, VELORIN_SOURCE_DIR and
# VELORIN_BINARY_DIR.

set(program "${CMAKE_INSTALL_PREFIX}/lib/velorin/velorin")
if(NOT IS_ABSOLUTE "${program}")
  message(FATAL_ERROR "the install prefix must be an absolute path: ${CMAKE_INSTALL_PREFIX}")
endif()
if(program MATCHES "[\n\r]")
  message(FATAL_ERROR "a launcher entry cannot name a path holding a line break")
endif()
# One quoted argument: ", `, $ and \ escaped inside the quotes, % doubled so
# it is no field code, then every \ doubled again for the string value.
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
set(VELORIN_DESKTOP_EXEC "\"${quoted}\"")

set(entry "${VELORIN_BINARY_DIR}/generated/launcher/${VELORIN_IDENTIFIER}.desktop")
configure_file("${VELORIN_SOURCE_DIR}/cmake/velorin.desktop.in" "${entry}" @ONLY)
file(INSTALL "${entry}" DESTINATION "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
