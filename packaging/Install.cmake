# Installation into the standard places, and the Debian package that installs the same:
#     cmake --install build [--prefix DIR]        (DESTDIR is honoured)
#     cpack --config build/CPackConfig.cmake      (a .deb for /usr)
#
#   bin/korvel                                        the program
#   lib/udev/rules.d/70-korvel-push3.rules            the Push's display for the user at the seat
#   lib/systemd/user/korvel.service                   a user unit for the installed program
#   share/applications/korvel.desktop                 the desktop entry, which shows the status item
#   share/icons/hicolor/scalable/apps/korvel.svg      the icon
#   share/doc/korvel/guide.md, images/*.png           the user's guide, opened from the status item
#
# udev and systemd read lib/ under /usr and /usr/local alike, never lib/<architecture>, so those
# two stay "lib" whatever GNUInstallDirs says for libraries.
include(GNUInstallDirs)

set(KORVEL_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS korvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KORVEL_PACKAGING_DIR}/udev/70-korvel-push3.rules DESTINATION lib/udev/rules.d)
install(FILES ${KORVEL_PACKAGING_DIR}/icons/korvel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvel)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvel/images
        FILES_MATCHING PATTERN "*.png")

# A file from `template` that names the installed program, written at install time.
function(korvel_install_naming_program template destination)
  install(CODE "
    set(KORVEL_TEMPLATE \"${template}\")
    set(KORVEL_DESTINATION \"${destination}\")
    set(KORVEL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(KORVEL_GENERATED \"${CMAKE_BINARY_DIR}/packaging\")")
  install(SCRIPT ${KORVEL_PACKAGING_DIR}/InstallNamingProgram.cmake)
endfunction()

korvel_install_naming_program(${KORVEL_PACKAGING_DIR}/desktop/korvel.desktop.in ${CMAKE_INSTALL_DATADIR}/applications)
korvel_install_naming_program(${KORVEL_PACKAGING_DIR}/systemd/korvel.service.in lib/systemd/user)

# --- the Debian package ------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VENDOR korvel)
set(CPACK_PACKAGE_CONTACT "korvel maintainers <korvel@localhost>" CACHE STRING
    "Maintainer of the Debian package, \"name <address>\"")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ableton Push 3 bridge for Logic and other DAWs")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "korvel lets an Ableton Push 3 drive a DAW without Ableton Live. It owns the Push's\n"
       "User Port, display and audio settings, and presents the DAW with virtual MIDI ports it\n"
       "already knows: a Mackie Control surface, a Launchpad Pro MK3, keys, commands and clock.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The shared libraries' packages, as dpkg-shlibdeps finds them, and what is not linked: the
# display's faces. systemctl and xdg-open serve the menu and the login service.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-inter, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${KORVEL_PACKAGING_DIR}/debian/postinst;${KORVEL_PACKAGING_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
