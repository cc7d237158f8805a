# What the build gives the Debian packaging in debian/ (dpkg-buildpackage, which ./dev package
# runs; see debian/rules). The two packages are the two install components:
#   corvane-sdk-tools (component tools)  the programs, the installed package tree with its
#                                        plug-in, the manual pages and the bash completions;
#   corvane-sdk-dev (component dev)      the headers, the static libraries, the CMake package
#                                        and the pkg-config modules, for projects that build
#                                        against them.
#
# Nothing in their dependencies is written by hand but the one between them, so that they
# follow what the build actually uses:
#   corvane-sdk-tools  Depends: what dpkg-shlibdeps finds in the programs and plug-ins;
#   corvane-sdk-dev    Depends: corvane-sdk-tools of the same version (its CMake package names
#                      the programs), the development packages that a project linking the
#                      static libraries needs (those owning the link names of the outside
#                      libraries that the exported libraries link: sdk_development_packages),
#                      and the package of pkg-config when the CMake package looks for a
#                      library with it. The configure writes them to
#                      <build>/packaging/corvane-sdk-dev.substvars as ${corvane:Depends}.
include(cmake/DevelopmentPackages.cmake)

set(SDK_PACKAGE_TOOLS ${SDK_INSTALL_NAME})
set(SDK_PACKAGE_DEV corvane-sdk-dev)

# The changelog's top entry names the source package and a version of this project (with its
# Debian revision); a release that forgets to add its entry stops here rather than shipping a
# changelog of another version.
set(changelog "${PROJECT_SOURCE_DIR}/debian/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${changelog}")
file(STRINGS "${changelog}" changelog_top LIMIT_COUNT 1 REGEX "^[^ \t]")
if(NOT changelog_top MATCHES "^([a-z0-9][a-z0-9.+-]*) \\(([^) ]+)\\) ")
  message(FATAL_ERROR "debian/changelog: its first line is no Debian changelog entry: "
    "'${changelog_top}'")
endif()
set(changelog_source "${CMAKE_MATCH_1}")
set(changelog_version "${CMAKE_MATCH_2}")
string(REGEX REPLACE "-[^-]*$" "" changelog_upstream "${changelog_version}")
if(NOT changelog_source STREQUAL SDK_PACKAGE_TOOLS OR
   NOT changelog_upstream STREQUAL PROJECT_VERSION OR changelog_upstream STREQUAL changelog_version)
  message(FATAL_ERROR "debian/changelog: the top entry is ${changelog_source} "
    "${changelog_version}, but the project is ${SDK_PACKAGE_TOOLS} ${PROJECT_VERSION} "
    "(project(VERSION) in CMakeLists.txt): add an entry for ${PROJECT_VERSION}-1 at the top of "
    "debian/changelog (dch -v ${PROJECT_VERSION}-1)")
endif()

sdk_development_packages(dev_packages)
set(pkg_config_targets ${SDK_PACKAGE_OUTSIDE_TARGETS})
list(FILTER pkg_config_targets INCLUDE REGEX "^PkgConfig::")
if(pkg_config_targets)
  sdk_package_of_program(pkg_config_package "${PKG_CONFIG_EXECUTABLE}")
  list(APPEND dev_packages ${pkg_config_package})
endif()
list(REMOVE_DUPLICATES dev_packages)
list(SORT dev_packages)
list(JOIN dev_packages ", " dev_depends)
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/packaging/${SDK_PACKAGE_DEV}.substvars"
  CONTENT "corvane:Depends=${dev_depends}\n")
