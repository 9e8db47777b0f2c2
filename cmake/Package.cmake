# The .deb of the installed tree (scripts/package): dependencies from the shared libraries the
# program and its module link, recommendations for what it uses only when present.
set(KIV_PACKAGE_MAINTAINER "Kiv Software <packages@kivsoftware.com>" CACHE STRING "Maintainer of the .deb")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vastmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kiv Software")
set(CPACK_PACKAGE_CONTACT "${KIV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disk space analyser and manager")
# CPack puts the summary first and indents the lines below it.
set(CPACK_PACKAGE_DESCRIPTION "Vastmere scans folders, drives, network shares and saved scans into a size
tree with statistics by extension, owner and file age, and shows it as a
tree, lists, charts and a treemap. It keeps a scan history, compares scans,
exports reports (text, CSV, HTML, Excel, PDF, XML, SQLite), runs file
operations and runs unattended from the command line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time rather than linked: the SVG icon plug-in (the platform plug-ins come with Qt GUI).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, evince | pdf-viewer, libsmbclient, adwaita-icon-theme")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Folders the system owns keep the system's modes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
