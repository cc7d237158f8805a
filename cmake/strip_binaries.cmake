# Run by CPack after it has installed into its staging tree: strips the binaries the way
# Debian's packaging (dh_strip) does, so that the package carries no debug information and no
# compiler notes:
#   programs          --remove-section=.comment --remove-section=.note
#   shared objects    the same and --strip-unneeded (the plug-ins keep their dynamic symbols)
#   static libraries  --strip-debug, the same sections removed, deterministic archives
# .note is that one section only; .note.gnu.build-id, .note.GNU-stack and the like stay.
set(sections --remove-section=.comment --remove-section=.note)
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  if(file MATCHES "\\.a$")
    set(options --strip-debug ${sections} --enable-deterministic-archives)
  else()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    endif()
    if(file MATCHES "\\.so(\\.[0-9]+)*$")
      set(options ${sections} --strip-unneeded)
    else()
      set(options ${sections})
    endif()
  endif()
  execute_process(COMMAND "${CPACK_SDK_STRIP}" ${options} "${file}"
    RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip ${options} ${file} failed with status ${status}: ${error}")
  endif()
endforeach()
