# `make package`: the Debian package of what `make install` lays out, for
# the architecture of this build (cpack -G DEB, run by the Makefile after
# install_programs is built). It installs under /usr: the programs in
# /usr/lib/sorvane, the links in /usr/bin, the desktop entries, the icon,
# and the native-messaging manifests where Chromium (/etc) and Firefox
# (/usr/lib/mozilla) read them. setup installs it with the package tool.
file(STRINGS ${CMAKE_SOURCE_DIR}/common/file_functions.h version_line
     REGEX "^#define SORVANE_FILE_VERSION \"[0-9.]+\"")
string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" sorvane_version "${version_line}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvane)
set(CPACK_PACKAGE_VERSION ${sorvane_version})
set(CPACK_PACKAGE_VENDOR Varnholt)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal research collection of saved web pages")
set(CPACK_PACKAGE_DESCRIPTION
    "Sorvane keeps saved web pages with every resource in a base of nested
categories: the window sorvane, the host browser zqweb with the collection's
side bar, the viewer zqview, the server zqserv and the message host zqchrome
for the browser extensions.")
set(SORVANE_PACKAGE_MAINTAINER "Sorvane developers <sorvane@localhost>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${SORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link are found by dpkg-shlibdeps; the browser
# engine's helper process and Qt's platform plug-ins are loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin, qt6-qpa-plugins")
# Opening documents and mail, and the desktop clipboard.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, xclip | wl-clipboard")
# The Chromium manifest lies under /etc: a file the administrator may change,
# which an upgrade asks about instead of overwriting.
set(sorvane_control ${CMAKE_BINARY_DIR}/package-control)
file(MAKE_DIRECTORY ${sorvane_control})
file(WRITE ${sorvane_control}/conffiles
     "/etc/chromium/native-messaging-hosts/varnholt.sorvane.zqchrome.json\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${sorvane_control}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
