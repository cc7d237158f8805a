# Run by CPack after it has installed into its staging tree: adds the files that only the
# Debian package holds (an install of the build elsewhere is no Debian package):
#   share/doc/<package>/changelog.Debian.gz    packaging/changelog, compressed by the build
#   share/lintian/overrides/<package>          packaging/lintian-overrides
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${CPACK_SDK_CHANGELOG}")
  message(FATAL_ERROR "${CPACK_SDK_CHANGELOG} is missing: build the project before packaging it")
endif()
set(mode FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${CPACK_SDK_CHANGELOG}" DESTINATION "${root}/${CPACK_SDK_DOCDIR}" ${mode})
file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_SDK_LINTIAN_OVERRIDES}"
  "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
file(CHMOD "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}" ${mode})
