# `cpack -G DEB` in the build folder: two Debian packages. trelmtorvane holds the program, the
# library (versioned) and drivesim; trelmtorvane-dev what a developer builds against: the C header,
# the CMake package, the pkg-config file and the unversioned library link.
# The program's dependencies come from what the installed files link (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME trelmtorvane)
set(CPACK_PACKAGE_VENDOR "TrelmTorvane developers")
set(CPACK_PACKAGE_CONTACT "TrelmTorvane developers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Engineer's tool for CANopen servo drives")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME trelmtorvane)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Engineer's tool for CANopen servo drives\n\
TrelmTorvane sets up, moves and records CANopen (CiA 301 / CiA 402) servo drives over CAN \
adapters, serial lines and TCP. The package also holds the drive communication library \
NvkMotionSdk and drivesim, a simulated servo drive to try it without one.")
# Not told by any link: Qt's platform plugins (xcb, wayland, offscreen), loaded at run time, and
# the DejaVu fonts that the charts load by path.
if(TRELM_GUI)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
endif()

set(CPACK_DEBIAN_DEV_PACKAGE_NAME trelmtorvane-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Development files of the NvkMotionSdk drive communication library\n\
The C header NvkMotionSdk.h, the CMake package (find_package(NvkMotionSdk)), the pkg-config file \
and the library link for building programs against NvkMotionSdk.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "trelmtorvane (= ${PROJECT_VERSION})")

# Installed without debugging symbols.
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
