# The Debian package of the product: the updater, its desktop entry and icon, and the udev rule
# (installed by app/CMakeLists.txt). Its dependencies are worked out by dpkg-shlibdeps from the
# libraries the program links; what it loads at run time without linking is named here.
# Installing takes what is built and builds nothing else: the demo and the tests are no part of it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vendrel-zadir)
set(CPACK_PACKAGE_VENDOR Vendrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for the Vendrel ZADIR module")
set(CPACK_PACKAGE_DESCRIPTION
    "Updates the firmware of the ZADIR module, the digital input board of Vendrel DACs, and of the PWM DAC board behind it, over USB, from the Vendrel update server or from local files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vendrel <support@vendrel.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's SVG plug-ins draw the program's icon and the ticks of its check boxes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# The window's own translations are built into it; Qt's, for the buttons of its file dialogs, come
# from qt6-translations-l10n.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-dejavu-core, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
