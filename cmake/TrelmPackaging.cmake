# `cpack -G DEB` in the build folder: one Debian package of the program, the library and drivesim.
# Its dependencies come from what the installed files link (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME trelmtorvane)
set(CPACK_PACKAGE_VENDOR "TrelmTorvane developers")
set(CPACK_PACKAGE_CONTACT "TrelmTorvane developers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Engineer's tool for CANopen servo drives")
set(CPACK_PACKAGE_DESCRIPTION
    "TrelmTorvane sets up, moves and records CANopen (CiA 301 / CiA 402) servo drives over CAN \
adapters, serial lines and TCP. The package also holds the drive communication library \
NvkMotionSdk with its C header, and drivesim, a simulated servo drive to try it without one.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no link tells of it: Qt's platform plugins (xcb, wayland, offscreen).
if(TRELM_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
# Installed without debugging symbols.
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
