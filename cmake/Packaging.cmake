# The two Debian packages, made with CPack from an install under /usr (`./dev package`, or
# `cpack --config <build>/CPackConfig.cmake`), one per install component:
#   corvane-sdk-tools (component tools)  the programs, the installed package tree with its
#                                        plug-in, the manual pages and the bash completions;
#   corvane-sdk-dev (component dev)      the headers, the static libraries and the CMake
#                                        package, for projects that build against them.
# Each holds the copyright file and, as a Debian package does, the changelog; they come from
# one source, corvane-sdk-tools (the name of packaging/changelog's entries).
#
# Nothing in their dependencies is written by hand but the one between them, so that they
# follow the libraries the build actually uses:
#   corvane-sdk-tools  Depends: what dpkg-shlibdeps finds in the programs and plug-ins;
#   corvane-sdk-dev    Depends: corvane-sdk-tools of the same version (its CMake package names
#                      the programs), and the development packages that a project linking the
#                      static libraries needs: those owning the link names of the outside
#                      libraries that the exported libraries link (sdk_development_packages).
#
# The Debian files kept in packaging/:
#   copyright    the machine-readable copyright file; every install puts it in
#                share/doc/<package> of both packages
#   changelog    the Debian changelog, whose top entry must be this version (checked here);
#                only the packages hold it, as share/doc/<package>/changelog.Debian.gz
#   lintian-overrides   the lintian tags that do not apply to these packages, each with its
#                reason; only the packages hold it, as share/lintian/overrides/<package>
include(cmake/DevelopmentPackages.cmake)

set(SDK_PACKAGE_MAINTAINER "Corvane SDK host-tools developers <sdk-host-tools@corvane.invalid>"
  CACHE STRING "Maintainer field of the Debian packages")
# The Debian revision: the packages' version is ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(SDK_PACKAGE_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(SDK_PACKAGE_TOOLS ${SDK_INSTALL_NAME})
set(SDK_PACKAGE_DEV corvane-sdk-dev)

# The changelog's top entry names the version it describes; a release that forgets to add its
# entry stops here rather than shipping a changelog of another version.
set(changelog "${PROJECT_SOURCE_DIR}/packaging/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${changelog}")
file(STRINGS "${changelog}" changelog_top LIMIT_COUNT 1 REGEX "^[^ \t]")
if(NOT changelog_top MATCHES "^([a-z0-9][a-z0-9.+-]*) \\(([^) ]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: its first line is no Debian changelog entry: "
    "'${changelog_top}'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL SDK_PACKAGE_TOOLS OR NOT CMAKE_MATCH_2 STREQUAL SDK_PACKAGE_VERSION)
  message(FATAL_ERROR "packaging/changelog: the top entry is ${CMAKE_MATCH_1} "
    "${CMAKE_MATCH_2}, but the packages are ${SDK_PACKAGE_TOOLS} ${SDK_PACKAGE_VERSION} "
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

install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright"
  DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${SDK_PACKAGE_TOOLS}" COMPONENT tools)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright"
  DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${SDK_PACKAGE_DEV}" COMPONENT dev)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SDK_PACKAGE_TOOLS})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${SDK_PACKAGE_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${SDK_PACKAGE_TOOLS})
set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${SDK_PACKAGE_DEV})
# Each description's first line is the synopsis; it and the lines of the long description stay
# within 80 columns (Debian's limit, the leading space included). Lines that start with a space
# are shown as they are (the list); CPack strips the last line, which therefore starts with none.
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
  "host tools of the Corvane FPGA development kit\n"
  "The programs that the Corvane FPGA development kit runs on the developer's\n"
  "host:\n"
  " - zel_sync, the mirror gate that keeps the public analyzer checkout equal to\n"
  "   the SDK's builtin analyzer tree;\n"
  " - mmap_locator and the memory-map step of the kit's cvr command, which find\n"
  "   the memory map of an embedded Linux project and write its address map;\n"
  " - prebuild_shim, which runs a project's pre-build hooks.\n"
  "The libraries and headers to build against are in corvane-sdk-dev.")
string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION
  "libraries and headers of the Corvane FPGA development kit's host tools\n"
  "The static libraries of the Corvane FPGA development kit's host tools (the\n"
  "mirror gate, the memory-map steps, requirement identity, the QSF guard and\n"
  "the kit's other host-side modules), their interface headers and the CMake\n"
  "package sdk, for projects that build against them:\n"
  "   find_package(sdk)\n"
  "   target_link_libraries(app PRIVATE sdk::zel_sync)")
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
set(CPACK_SDK_COMPONENTS tools dev)
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/strip_binaries.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/debian_files.cmake")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SDK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
sdk_development_packages(dev_packages)
string(JOIN ", " CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "${SDK_PACKAGE_TOOLS} (= ${SDK_PACKAGE_VERSION})" ${dev_packages})

include(CPack)
