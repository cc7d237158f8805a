# Where an install puts the project's files, relative to the install prefix (/usr for the
# Debian package). Everything that would otherwise sit in a shared folder under a generic name
# (the header folders support/, kit/ and sdk/, the static libraries, the package tree that the
# programs find their plug-ins in) goes below a folder named after the project.
#
#   SDK_INSTALL_INCLUDEDIR  headers, in their package-tree folders (include/corvane-sdk-tools/sdk/...)
#   SDK_INSTALL_LIBDIR      the static libraries of the CMake package
#   SDK_INSTALL_TREEDIR     the installed package tree: programs that find kit components
#                           relative to their own place, and those components
#
# The CMake package and the pkg-config modules go where find_package(CorvaneSdk) and
# pkg-config look: lib/cmake/CorvaneSdk and lib/pkgconfig (cmake/PackageExport.cmake).
set(SDK_INSTALL_NAME corvane-sdk-tools)
set(SDK_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/${SDK_INSTALL_NAME}")
set(SDK_INSTALL_LIBDIR "${CMAKE_INSTALL_LIBDIR}/${SDK_INSTALL_NAME}")
set(SDK_INSTALL_TREEDIR "${CMAKE_INSTALL_LIBEXECDIR}/${SDK_INSTALL_NAME}")
