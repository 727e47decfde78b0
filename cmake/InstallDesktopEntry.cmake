# Part of `cmake --install`: writes the desktop entry whose Exec line starts the program under
# the prefix given to this installation, and installs it. DESTDIR (a package build) changes
# where the files land, not what the entry names.
# In: TESSA_APP_ID, TESSA_DESKTOP_TEMPLATE, TESSA_DESKTOP_WORK_DIR, TESSA_DESKTOP_DIR and
# TESSA_INSTALLED_PROGRAM (the program's path under the prefix, or an absolute one).

get_filename_component(tessa_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
if(IS_ABSOLUTE "${TESSA_INSTALLED_PROGRAM}")
    set(tessa_program "${TESSA_INSTALLED_PROGRAM}")
else()
    set(tessa_program "${tessa_prefix}/${TESSA_INSTALLED_PROGRAM}")
endif()

# The Exec key's quoting: a path with a reserved character goes in double quotes, with
# " ` $ and \ escaped by a backslash; then the backslash of the desktop file's own string
# escapes is doubled, and a percent sign (a field code otherwise) is doubled.
set(tessa_exec "${tessa_program}")
if(tessa_exec MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" tessa_exec "${tessa_exec}")
    set(tessa_exec "\"${tessa_exec}\"")
endif()
string(REPLACE "\\" "\\\\" tessa_exec "${tessa_exec}")
string(REPLACE "%" "%%" tessa_exec "${tessa_exec}")

set(TESSA_DESKTOP_EXEC "${tessa_exec}")
configure_file("${TESSA_DESKTOP_TEMPLATE}" "${TESSA_DESKTOP_WORK_DIR}/${TESSA_APP_ID}.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${TESSA_DESKTOP_DIR}" TYPE FILE
     FILES "${TESSA_DESKTOP_WORK_DIR}/${TESSA_APP_ID}.desktop")
