# The Debian package (cpack in the build directory): the program folder under /opt/poldix_user,
# the launcher /usr/bin/poldix_user that runs each user's own copy of it (the self-update
# rewrites the program's folder, which /opt is not for users), a desktop entry and an icon.
# The desktop files are component "desktop", left out of a plain `cmake --install`.
if(WIN32)
  return()
endif()

install(PROGRAMS packaging/poldix_user.launcher DESTINATION /usr/bin RENAME poldix_user
        COMPONENT desktop EXCLUDE_FROM_ALL)
install(TARGETS fileversion RUNTIME DESTINATION /usr/lib/poldix_user COMPONENT desktop EXCLUDE_FROM_ALL)
install(FILES packaging/poldix_user.desktop DESTINATION /usr/share/applications COMPONENT desktop EXCLUDE_FROM_ALL)
install(FILES packaging/poldix_user.svg DESTINATION /usr/share/icons/hicolor/scalable/apps
        COMPONENT desktop EXCLUDE_FROM_ALL)
install(FILES packaging/poldix_user-48.png DESTINATION /usr/share/icons/hicolor/48x48/apps RENAME poldix_user.png
        COMPONENT desktop EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME poldix-user)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Poldix")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Poldix: school canteen client for pupils and parents")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "The account of one pupil at a school canteen: balance and personal data,\n"
       "receipts and meal write-offs, the set meal of today and of the next working\n"
       "day, and the canteen menu. The program is in Russian. Each user runs a copy\n"
       "in ~/.local/share/poldix_user, where the program updates itself and keeps\n"
       "its settings (poldix_user.ini).")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/poldix_user)
# Both components in one package.
set(CPACK_COMPONENTS_ALL Unspecified desktop)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_STRIP_FILES ON)
# The package owns /opt/poldix_user but not /opt itself (see the script).
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_without_opt.cmake)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Poldix developers <poldix@poldix.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The run-time libraries, Connector/C and OpenSSL among them, come from dpkg-shlibdeps.
# What the launcher itself runs (sort -V, cp, mv) is in coreutils, which every system has.
# Russian texts in Qt's own dialogs, a dialog face of the forms' widths, and the certificates
# an https update site is checked against.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-liberation2, ca-certificates")

include(CPack)
