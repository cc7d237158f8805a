# The Debian package, made with CPack from an install under /usr (`./dev package`, or
# `cpack --config <build>/CPackConfig.cmake`). It holds everything an install holds: the
# programs, the installed package tree with its plug-ins, the manual pages, the static
# libraries, the headers and the CMake package.
#
# Nothing in its dependencies is written by hand, so that they follow the libraries the build
# actually uses:
#   Depends      what dpkg-shlibdeps finds in the programs and plug-ins;
#   Recommends   the development packages that a project building against the CMake package
#                needs: those owning the link names of the outside libraries that the exported
#                libraries link (see sdk_development_packages below).
include(cmake/DevelopmentPackages.cmake)

set(SDK_PACKAGE_MAINTAINER "Corvane SDK host-tools developers <sdk-host-tools@corvane.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SDK_INSTALL_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "host tools of the Corvane FPGA development kit")
set(CPACK_PACKAGE_DESCRIPTION
  "The analyzer mirror gate zel_sync, the embedded-Linux memory-map steps mmap_locator and\n"
  "cvr linux mmap, the pre-build hook wrapper prebuild_shim, and the kit's host-side\n"
  "libraries with their headers and CMake package (find_package(sdk)).")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# CPack installs with DESTDIR set to its staging tree and the prefix left at /usr, so that
# install steps that write the prefix into files (the manual pages) write /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The binaries are stripped by cmake/strip_binaries.cmake, the way Debian's packaging does.
set(CPACK_STRIP_FILES OFF)
set(CPACK_SDK_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/strip_binaries.cmake")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SDK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
sdk_development_packages(dev_packages)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS ${dev_packages})

include(CPack)
