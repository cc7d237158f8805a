# Run by CPack after it has installed into its staging tree: CPACK_STRIP_FILES strips the
# programs and plug-ins only, so the static libraries lose their debug sections here (as a
# distribution's packaging does), which keeps the package a few megabytes small.
file(GLOB_RECURSE archives "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.a")
foreach(archive IN LISTS archives)
  execute_process(COMMAND "${CPACK_SDK_STRIP}" --strip-debug "${archive}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip --strip-debug ${archive} failed with status ${status}")
  endif()
endforeach()
