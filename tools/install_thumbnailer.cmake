# Run at install time (cmake --install, make install): writes the desktop's
# thumbnailer entry with the absolute path of the epsconv being installed,
# from the prefix actually installed to, and installs it. Desktops run
# thumbnailers with a PATH of their own (or in a sandbox), so a bare name
# would find another program or none. A path with a blank or a character
# the desktop entry format reserves is written quoted, with its escapes.
# EPSCONV_THUMBNAILER_TEMPLATE and EPSCONV_THUMBNAILER_OUTPUT are set by
# the install rule before this script runs.
set(EPSCONV_PROGRAM "${CMAKE_INSTALL_PREFIX}/bin/epsconv")
set(EPSCONV_EXEC "${EPSCONV_PROGRAM}")
string(REGEX MATCH "[] \t\"'\\\\`$<>~|&;*?#()[]" reserved "${EPSCONV_EXEC}")
if(NOT reserved STREQUAL "")
  string(REPLACE "\\" "\\\\" EPSCONV_EXEC "${EPSCONV_EXEC}")
  string(REPLACE "\"" "\\\"" EPSCONV_EXEC "${EPSCONV_EXEC}")
  string(REPLACE "`" "\\`" EPSCONV_EXEC "${EPSCONV_EXEC}")
  string(REPLACE "$" "\\$" EPSCONV_EXEC "${EPSCONV_EXEC}")
  # The entry's own string escapes come on top: every backslash doubled.
  string(REPLACE "\\" "\\\\" EPSCONV_EXEC "${EPSCONV_EXEC}")
  set(EPSCONV_EXEC "\"${EPSCONV_EXEC}\"")
endif()
# The entry is made under a name of its own for each destination, so that
# installs into several prefixes at once (the tests run them in parallel)
# never write the same file.
string(MD5 destination_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(entry_file "${EPSCONV_THUMBNAILER_OUTPUT}.${destination_key}")
configure_file("${EPSCONV_THUMBNAILER_TEMPLATE}" "${entry_file}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/thumbnailers" TYPE FILE FILES "${entry_file}"
     RENAME epsconv.thumbnailer)
file(REMOVE "${entry_file}")
