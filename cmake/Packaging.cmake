# The Debian package (`make package`): whatever the install() rules of the project put in place,
# plus the man page, the AppStream data, the shell completions and the systemd user units below.

# The man page is written once, in scdoc, and generated here.
find_program(SCDOC_PROGRAM scdoc REQUIRED)
set(TOOLBOX_MAN_PAGE ${PROJECT_BINARY_DIR}/man/quenlor-toolbox.1.gz)
add_custom_command(
  OUTPUT ${TOOLBOX_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -DSCDOC=${SCDOC_PROGRAM} -DSOURCE=${PROJECT_SOURCE_DIR}/docs/quenlor-toolbox.1.scd
          -DPAGE=${TOOLBOX_MAN_PAGE} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/quenlor-toolbox.1.scd ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
  COMMENT "Generating the man page")
add_custom_target(man-page ALL DEPENDS ${TOOLBOX_MAN_PAGE})
install(FILES ${TOOLBOX_MAN_PAGE} DESTINATION share/man/man1)

configure_file(${PROJECT_SOURCE_DIR}/data/de.quenlor.toolbox.metainfo.xml
               ${PROJECT_BINARY_DIR}/data/de.quenlor.toolbox.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/data/de.quenlor.toolbox.metainfo.xml DESTINATION share/metainfo)

set(TOOLBOX_INSTALLED_BINARY ${CMAKE_INSTALL_PREFIX}/bin/quenlor-toolbox)
configure_file(${PROJECT_SOURCE_DIR}/data/systemd/quenlor-toolbox-update.service.in
               ${PROJECT_BINARY_DIR}/data/quenlor-toolbox-update.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/data/quenlor-toolbox-update.service
              ${PROJECT_SOURCE_DIR}/data/systemd/quenlor-toolbox-update.timer
        DESTINATION lib/systemd/user)

install(FILES ${PROJECT_SOURCE_DIR}/data/completions/quenlor-toolbox.bash
        DESTINATION share/bash-completion/completions RENAME quenlor-toolbox)
install(FILES ${PROJECT_SOURCE_DIR}/data/completions/_quenlor-toolbox DESTINATION share/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/data/completions/quenlor-toolbox.fish
        DESTINATION share/fish/vendor_completions.d)

# /Applications as the administrators' folder: the tmpfiles.d entry, applied by postinst at once.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tmpfiles.conf DESTINATION lib/tmpfiles.d
        RENAME quenlor-toolbox.conf)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/quenlor-toolbox)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlor-toolbox)
set(CPACK_PACKAGE_VENDOR Quenlor)
set(CPACK_PACKAGE_CONTACT "Quenlor <support@quenlor.de>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Installiert, aktualisiert und startet die Quenlor-Apps")
# The long description without the summary, which CPack puts in the first line itself; one string
# (a CMake list of several would be joined with ";").
set(CPACK_PACKAGE_DESCRIPTION
    "Quenlor Toolbox sitzt im Tray und hält die Apps der Quenlor-Familie aktuell. Dasselbe Programm ist ein Kommandozeilen-Werkzeug für Administratoren.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://download.quenlor.de/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
# Shared libraries through dpkg-shlibdeps; what is loaded at run time (QML modules, image
# plugins for bundle icons, xdg-open) is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-templates, qml6-module-qtqml-workerscript, qml6-module-qtquick-dialogs, qml6-module-qt-labs-platform, qt6-image-formats-plugins, libqt6svg6, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils, gtk-update-icon-cache, qt6-wayland")
include(CPack)
