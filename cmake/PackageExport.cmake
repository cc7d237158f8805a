# The installed interface of the libraries, under the project's own names (a generic "sdk"
# would be any project's): the CMake package CorvaneSdk, whose targets are CorvaneSdk::<name>,
# and one pkg-config module corvane-sdk-<name> per library plus corvane-sdk for them all.
#
#   find_package(CorvaneSdk REQUIRED)                         every library
#   find_package(CorvaneSdk REQUIRED COMPONENTS soc_probe)    that one and what it links
#   target_link_libraries(app PRIVATE CorvaneSdk::zel_sync)
#   g++ -std=c++20 app.cpp $(pkg-config --cflags --libs corvane-sdk-zel_sync)
#
# Each library is a component. The package looks only for the outside packages that the
# components asked for need (a consumer of soc_probe needs neither pkg-config nor OpenSSL);
# which those are is read from the libraries' own link lists here, so that the table in the
# installed CorvaneSdkConfig.cmake cannot drift from the build. Every outside library that an
# exported library links must have a row in _sdk_outside_packages below; a new one stops the
# configure until it has.
#
# The libraries are static, so a pkg-config module names everything a link needs in Requires
# and Libs (not in their .private forms, which only --static would read). pkg-config carries
# no language level: the headers need C++20.

set(SDK_PACKAGE_NAME CorvaneSdk)
set(SDK_PC_PREFIX corvane-sdk)
set(SDK_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/${SDK_PACKAGE_NAME}")
set(SDK_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig" CACHE STRING
  "Where the pkg-config modules are installed, relative to the prefix (Debian's packages: lib/<triplet>/pkgconfig)")
# A module finds the install from its own place, so that an install moved elsewhere works.
string(REGEX REPLACE "[^/]+" ".." SDK_PC_PREFIX_FROM_MODULE "${SDK_INSTALL_PKGCONFIGDIR}")

# An outside target an exported library links: <target>|<package the config looks for>|
# <pkg-config module>|<link flag without pkg-config>.
set(_sdk_outside_packages
  "OpenSSL::Crypto|OpenSSL|libcrypto|"
  "Threads::Threads|Threads||-pthread"
  "PkgConfig::LIBFYAML|libfyaml|libfyaml|"
  "dl|||-ldl")

function(_sdk_outside_row target out)
  foreach(row IN LISTS _sdk_outside_packages)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    if(name STREQUAL target)
      set(${out} "${fields}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The link list of the project's own library <target> as its module gave it (for an interface
# library, its interface links); the Debian packaging reads the same list (DevelopmentPackages).
function(_sdk_own_links target out)
  get_target_property(type ${target} TYPE)
  set(property LINK_LIBRARIES)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(property INTERFACE_LINK_LIBRARIES)
  endif()
  get_target_property(links ${target} ${property})
  set(${out} "${links}" PARENT_SCOPE)
endfunction()

# What the exported library <target> links: its components (export names) and its outside rows.
function(_sdk_library_links target components_out outside_out)
  _sdk_own_links(${target} links)
  set(components "")
  set(outside "")
  foreach(link IN LISTS links)
    # Build-only links (the include roots, header-only libraries) never reach a consumer.
    if(NOT link OR link MATCHES "^\\$<BUILD_INTERFACE:")
      continue()
    endif()
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(TARGET ${link})
      get_target_property(export_name ${link} EXPORT_NAME)
      get_target_property(imported ${link} IMPORTED)
      if(export_name AND NOT imported)
        list(APPEND components ${export_name})
        continue()
      endif()
    endif()
    _sdk_outside_row("${link}" row)
    if(NOT row)
      message(FATAL_ERROR "${target} links ${link}, which cmake/PackageExport.cmake does not "
        "know: add a row for it to _sdk_outside_packages")
    endif()
    list(APPEND outside "${link}")
  endforeach()
  set(${components_out} ${components} PARENT_SCOPE)
  set(${outside_out} ${outside} PARENT_SCOPE)
endfunction()

# Writes the package configuration, its version file and the pkg-config modules, and installs
# them with the export (component dev). Run once every module is read.
function(sdk_export_package)
  get_property(libraries GLOBAL PROPERTY SDK_EXPORTED_LIBRARIES)
  set(table "")
  set(all_components "")
  set(all_outside "")
  set(pc_dir "${PROJECT_BINARY_DIR}/pkgconfig")
  foreach(target IN LISTS libraries)
    get_target_property(name ${target} EXPORT_NAME)
    list(APPEND all_components ${name})
    _sdk_library_links(${target} components outside)
    list(APPEND all_outside ${outside})
    set(needs "")
    set(requires "")
    set(flags "")
    foreach(component IN LISTS components)
      list(APPEND requires "${SDK_PC_PREFIX}-${component}")
    endforeach()
    foreach(link IN LISTS outside)
      _sdk_outside_row("${link}" row)
      list(GET row 1 package)
      list(GET row 2 module)
      list(GET row 3 flag)
      list(APPEND needs ${package})
      if(module)
        list(APPEND requires ${module})
      endif()
      if(flag)
        list(APPEND flags ${flag})
      endif()
    endforeach()
    string(APPEND table "set(_CorvaneSdk_links_${name} \"${components}\")\n")
    string(APPEND table "set(_CorvaneSdk_needs_${name} \"${needs}\")\n")

    list(REMOVE_DUPLICATES requires)
    list(JOIN requires ", " requires)
    list(JOIN flags " " flags)
    get_target_property(type ${target} TYPE)
    set(libs "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      set(libs "-L\${libdir} -l${target}")
    endif()
    string(CONCAT text
      "prefix=\${pcfiledir}/${SDK_PC_PREFIX_FROM_MODULE}\n"
      "includedir=\${prefix}/${SDK_INSTALL_INCLUDEDIR}\n"
      "libdir=\${prefix}/${SDK_INSTALL_LIBDIR}\n"
      "\n"
      "Name: ${SDK_PC_PREFIX}-${name}\n"
      "Description: the ${name} library of the Corvane FPGA development kit's host tools (C++20)\n"
      "Version: ${PROJECT_VERSION}\n"
      "Requires: ${requires}\n"
      "Cflags: -I\${includedir}\n"
      "Libs: ${libs} ${flags}\n")
    file(CONFIGURE OUTPUT "${pc_dir}/${SDK_PC_PREFIX}-${name}.pc" CONTENT "${text}" @ONLY)
    install(FILES "${pc_dir}/${SDK_PC_PREFIX}-${name}.pc"
      DESTINATION "${SDK_INSTALL_PKGCONFIGDIR}" COMPONENT dev)
  endforeach()
  list(REMOVE_DUPLICATES all_outside)
  # The outside targets the installed package refers to (cmake/Packaging.cmake).
  set(SDK_PACKAGE_OUTSIDE_TARGETS ${all_outside} PARENT_SCOPE)
  list(SORT all_components)
  list(TRANSFORM all_components PREPEND "${SDK_PC_PREFIX}-" OUTPUT_VARIABLE every_module)
  list(JOIN every_module ", " every_module)
  string(CONCAT text
    "Name: ${SDK_PC_PREFIX}\n"
    "Description: every library of the Corvane FPGA development kit's host tools (C++20)\n"
    "Version: ${PROJECT_VERSION}\n"
    "Requires: ${every_module}\n")
  file(CONFIGURE OUTPUT "${pc_dir}/${SDK_PC_PREFIX}.pc" CONTENT "${text}" @ONLY)
  install(FILES "${pc_dir}/${SDK_PC_PREFIX}.pc"
    DESTINATION "${SDK_INSTALL_PKGCONFIGDIR}" COMPONENT dev)

  set(SDK_PACKAGE_COMPONENTS "${all_components}")
  set(SDK_PACKAGE_TABLE "${table}")
  include(CMakePackageConfigHelpers)
  install(EXPORT ${SDK_PACKAGE_NAME}Targets NAMESPACE ${SDK_PACKAGE_NAME}::
    DESTINATION "${SDK_INSTALL_CMAKEDIR}" COMPONENT dev)
  configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/${SDK_PACKAGE_NAME}Config.cmake.in"
    "${PROJECT_BINARY_DIR}/${SDK_PACKAGE_NAME}Config.cmake"
    INSTALL_DESTINATION "${SDK_INSTALL_CMAKEDIR}")
  write_basic_package_version_file("${PROJECT_BINARY_DIR}/${SDK_PACKAGE_NAME}ConfigVersion.cmake"
    COMPATIBILITY SameMinorVersion)
  install(FILES "${PROJECT_BINARY_DIR}/${SDK_PACKAGE_NAME}Config.cmake"
    "${PROJECT_BINARY_DIR}/${SDK_PACKAGE_NAME}ConfigVersion.cmake"
    DESTINATION "${SDK_INSTALL_CMAKEDIR}" COMPONENT dev)
endfunction()
