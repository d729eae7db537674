# Run by `cmake --install` and by CPack, for a file that names the installed program: it is
# written at install time so that it follows the prefix given then (--prefix, CPack's /usr),
# not only the one the build was configured with.
# In: KORVEL_TEMPLATE (with @KORVEL_PROGRAM@ and @KORVEL_PROGRAM_QUOTED@), KORVEL_DESTINATION
# (relative to the prefix), KORVEL_BINDIR, KORVEL_GENERATED (a folder of the build tree).

if(IS_ABSOLUTE "${KORVEL_BINDIR}")
  set(KORVEL_PROGRAM "${KORVEL_BINDIR}/korvel")
else()
  set(KORVEL_PROGRAM "${CMAKE_INSTALL_PREFIX}/${KORVEL_BINDIR}/korvel")
endif()

# Desktop entries and systemd units both take a quoted path with "%" doubled; characters that
# would need more than that are refused rather than written in a way that starts nothing.
if(KORVEL_PROGRAM MATCHES "[\"`$\\\\\n]")
  message(FATAL_ERROR "cannot name ${KORVEL_PROGRAM} in a desktop entry or a systemd unit: "
                      "choose a prefix without quotes, backquotes, dollars, backslashes or line breaks")
endif()
string(REPLACE "%" "%%" escaped "${KORVEL_PROGRAM}")
set(KORVEL_PROGRAM_QUOTED "\"${escaped}\"")

# One folder per destination, so that installs into different places never share a file.
get_filename_component(name "${KORVEL_TEMPLATE}" NAME_WLE)
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(generated "${KORVEL_GENERATED}/${destination}/${name}")
configure_file("${KORVEL_TEMPLATE}" "${generated}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${KORVEL_DESTINATION}" TYPE FILE FILES "${generated}")
