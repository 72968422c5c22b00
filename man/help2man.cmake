# Writes the man page of one tool from its --help and --version with
# help2man (cmake -P, from quillmoor_man_pages in cmake/Quillmoor.cmake).
#
#   -DHELP2MAN=path -DTOOL=built tool -DNAME="one line" -DSTAGE=folder -DOUTPUT=page.1
#
# The tool runs from a copy in STAGE/bin, where it finds no build tree
# above it: it then describes itself as an installed tool would, and a
# path it prints under its installation prefix (twinrun's fallbacks) is
# written "<prefix>/..." in the page, which names no path of the machine
# that built it.
foreach(_var HELP2MAN TOOL NAME STAGE OUTPUT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "help2man.cmake: ${_var} is not set")
  endif()
endforeach()
get_filename_component(_program "${TOOL}" NAME)
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/bin")
file(COPY "${TOOL}" DESTINATION "${STAGE}/bin" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND "${HELP2MAN}" --no-info "--name=${NAME}" --help-option=--help --version-option=--version
          "--output=${OUTPUT}.tmp" "${STAGE}/bin/${_program}"
  RESULT_VARIABLE _status ERROR_VARIABLE _error)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${_program}: ${_error}")
endif()
file(READ "${OUTPUT}.tmp" _page)
# The stage as the tool prints it, and as roff writes it (hyphens escaped).
string(REPLACE "-" "\\-" _escaped "${STAGE}")
set(_before "${_page}")
string(REPLACE "${STAGE}" "<prefix>" _page "${_page}")
string(REPLACE "${_escaped}" "<prefix>" _page "${_page}")
if(NOT _page STREQUAL _before)
  # Say what <prefix> is, as the last section.
  string(APPEND _page ".SH FILES\n<prefix> is the installation prefix: the folder above the one that holds "
                      "${_program}.\n")
endif()
file(WRITE "${OUTPUT}" "${_page}")
file(REMOVE "${OUTPUT}.tmp")
file(REMOVE_RECURSE "${STAGE}")
