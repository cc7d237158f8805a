# The Debian package, made with CPack from an install under /usr (`./dev package`, or
# `cpack --config <build>/CPackConfig.cmake`). It holds everything an install holds: the
# programs, the installed package tree with its plug-ins, the manual pages, the static
# libraries, the headers, the CMake package and the copyright file; and, as a Debian package
# does, its changelog.
#
# Nothing in its dependencies is written by hand, so that they follow the libraries the build
# actually uses:
#   Depends      what dpkg-shlibdeps finds in the programs and plug-ins;
#   Recommends   the development packages that a project building against the CMake package
#                needs: those owning the link names of the outside libraries that the exported
#                libraries link (see sdk_development_packages below).
#
# The Debian files kept in packaging/:
#   copyright    the machine-readable copyright file; every install puts it in
#                share/doc/corvane-sdk-tools
#   changelog    the Debian changelog, whose top entry must be this package's version (checked
#                here); only the package holds it, as share/doc/corvane-sdk-tools/changelog.Debian.gz
#   lintian-overrides   the lintian tags that do not apply to this package, each with its
#                reason; only the package holds it, as share/lintian/overrides/corvane-sdk-tools
include(cmake/DevelopmentPackages.cmake)

set(SDK_PACKAGE_MAINTAINER "Corvane SDK host-tools developers <sdk-host-tools@corvane.invalid>"
  CACHE STRING "Maintainer field of the Debian package")
# The Debian revision: the package's version is ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(SDK_PACKAGE_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(SDK_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${SDK_INSTALL_NAME}")

# The changelog's top entry names the version it describes; a release that forgets to add its
# entry stops here rather than shipping a changelog of another version.
set(changelog "${PROJECT_SOURCE_DIR}/packaging/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${changelog}")
file(STRINGS "${changelog}" changelog_top LIMIT_COUNT 1 REGEX "^[^ \t]")
if(NOT changelog_top MATCHES "^([a-z0-9][a-z0-9.+-]*) \\(([^) ]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: its first line is no Debian changelog entry: "
    "'${changelog_top}'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL SDK_INSTALL_NAME OR NOT CMAKE_MATCH_2 STREQUAL SDK_PACKAGE_VERSION)
  message(FATAL_ERROR "packaging/changelog: the top entry is ${CMAKE_MATCH_1} "
    "${CMAKE_MATCH_2}, but the package is ${SDK_INSTALL_NAME} ${SDK_PACKAGE_VERSION} "
    "(project(VERSION) in CMakeLists.txt, revision CPACK_DEBIAN_PACKAGE_RELEASE in "
    "cmake/Packaging.cmake): add an entry for ${SDK_PACKAGE_VERSION} at the top of "
    "packaging/changelog")
endif()

find_program(SDK_GZIP gzip REQUIRED)
# -9n: the smallest archive, and no name or time stamp in it, so that it is the same on every
# build.
set(changelog_gz "${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz")
add_custom_command(OUTPUT "${changelog_gz}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/packaging"
  COMMAND ${CMAKE_COMMAND} -E copy "${changelog}" "${PROJECT_BINARY_DIR}/packaging/changelog.Debian"
  COMMAND "${SDK_GZIP}" -9nf "${PROJECT_BINARY_DIR}/packaging/changelog.Debian"
  DEPENDS "${changelog}"
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS "${changelog_gz}")

install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION "${SDK_INSTALL_DOCDIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SDK_INSTALL_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane")
# The synopsis and the lines of the long description stay within 80 columns (Debian's limit,
# the leading space included). Lines that start with a space are shown as they are (the list);
# CPack strips the last line, which therefore starts with none.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "host tools of the Corvane FPGA development kit")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "The programs and libraries that the Corvane FPGA development kit runs on the\n"
  "developer's host:\n"
  " - zel_sync, the mirror gate that keeps the public analyzer checkout equal to\n"
  "   the SDK's builtin analyzer tree;\n"
  " - mmap_locator and the memory-map step of the kit's cvr command, which find\n"
  "   the memory map of an embedded Linux project and write its address map;\n"
  " - prebuild_shim, which runs a project's pre-build hooks;\n"
  " - the kit's host-side static libraries with their headers.\n"
  "A project builds against the libraries with the CMake package sdk.")
# CPack installs with DESTDIR set to its staging tree and the prefix left at /usr, so that
# install steps that write the prefix into files (the manual pages) write /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The binaries are stripped by cmake/strip_binaries.cmake, the way Debian's packaging does.
set(CPACK_STRIP_FILES OFF)
set(CPACK_SDK_STRIP "${CMAKE_STRIP}")
set(CPACK_SDK_CHANGELOG "${changelog_gz}")
set(CPACK_SDK_LINTIAN_OVERRIDES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides")
set(CPACK_SDK_DOCDIR "${SDK_INSTALL_DOCDIR}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/strip_binaries.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/debian_files.cmake")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SDK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
sdk_development_packages(dev_packages)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS ${dev_packages})

include(CPack)
