# Run by CPack after it has installed each component into its staging tree: adds the files
# that only the Debian packages hold (an install of the build elsewhere is no Debian package),
# to the tree of each package:
#   share/doc/<package>/changelog.Debian.gz    packaging/changelog, compressed by the build
#   share/lintian/overrides/<package>          packaging/lintian-overrides
# and stops when anything was installed outside the packages' components (an install() rule
# without COMPONENT), which no package would hold.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${CPACK_SDK_CHANGELOG}")
  message(FATAL_ERROR "${CPACK_SDK_CHANGELOG} is missing: build the project before packaging it")
endif()
file(GLOB staged RELATIVE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(component IN LISTS staged)
  if(NOT component IN_LIST CPACK_SDK_COMPONENTS)
    message(FATAL_ERROR "files were installed in the component '${component}', which no "
      "package holds: give their install() rule COMPONENT tools or COMPONENT dev")
  endif()
endforeach()
set(mode FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(component IN LISTS CPACK_SDK_COMPONENTS)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "the component ${component} (${package}) installed nothing")
  endif()
  file(COPY "${CPACK_SDK_CHANGELOG}" DESTINATION "${root}/share/doc/${package}" ${mode})
  file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
  file(COPY_FILE "${CPACK_SDK_LINTIAN_OVERRIDES}" "${root}/share/lintian/overrides/${package}")
  file(CHMOD "${root}/share/lintian/overrides/${package}" ${mode})
endforeach()
