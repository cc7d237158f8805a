# sdk_install_man_page(<page> <mandir> <work dir> <gzip> [<NAME>=<dir>]...)
#   Run by the install (see cmake/ManPages.cmake). Installs the page that the build wrote
#   (<build>/man/<program>.1) to <mandir> as <program>.1.gz, with each @NAME@ in it replaced
#   by the absolute path of <dir> in this install: <dir> below CMAKE_INSTALL_PREFIX, or <dir>
#   itself when it is absolute. DESTDIR is honoured as by every other install rule: the file
#   goes below it, and the page names the path without it (where the files are once the
#   staged tree is in place, as in the Debian package).
function(sdk_install_man_page page mandir work gzip)
  cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE prefix)
  string(REGEX REPLACE "(.)/$" "\\1" prefix "${prefix}")
  file(READ "${page}" text)
  foreach(entry IN LISTS ARGN)
    string(REGEX MATCH "^([A-Z_]+)=(.+)$" entry "${entry}")
    set(name "${CMAKE_MATCH_1}")
    set(dir "${CMAKE_MATCH_2}")
    if(NOT IS_ABSOLUTE "${dir}")
      cmake_path(APPEND prefix "${dir}" OUTPUT_VARIABLE dir)
    endif()
    cmake_path(NORMAL_PATH dir)
    string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")
    # roff: a backslash is \e, a hyphen \- so that the path shows (and copies) as typed, and
    # \% in front keeps the path from being hyphenated at a line end.
    string(REPLACE "\\" "\\e" dir "${dir}")
    string(REPLACE "-" "\\-" dir "${dir}")
    string(REPLACE "@${name}@" "\\%${dir}" text "${text}")
  endforeach()
  string(REGEX MATCHALL "@[A-Z_]+@" unfilled "${text}")
  if(unfilled)
    message(FATAL_ERROR "${page}: placeholder left unfilled at install: ${unfilled}")
  endif()

  get_filename_component(name "${page}" NAME)
  file(MAKE_DIRECTORY "${work}")
  file(WRITE "${work}/${name}" "${text}")
  # -n: no name or time stamp in the archive, so that the page is the same on every install.
  execute_process(COMMAND "${gzip}" -9nf "${work}/${name}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${work}/${name} failed with status ${status}")
  endif()
  if(NOT IS_ABSOLUTE "${mandir}")
    set(mandir "${prefix}/${mandir}")
  endif()
  file(INSTALL "${work}/${name}.gz" DESTINATION "${mandir}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # file(INSTALL) lists what it installed in this variable, from which the install writes
  # install_manifest.txt.
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
