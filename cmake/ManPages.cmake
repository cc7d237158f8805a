# Manual pages (section 1) for the programs, made from the sources in man/ in two steps.
#
# A page's source is man/<program>.1.in, written in the man macros.
#
# The build (cmake/man_page.cmake) fills in @PACKAGE_NAME@, @PACKAGE_VERSION@ and
# @PROGRAM_HELP@: what the built program prints for the HELP command lines given here (so that
# the options part cannot drift from the program), escaped for roff. It writes
# <build>/man/<program>.1.
#
# The install (cmake/man_page_install.cmake) fills in the paths, which only it knows: the
# placeholders of SDK_MAN_INSTALL_PATHS become absolute paths below the prefix of that install
# (a `cmake --install BUILD --prefix DIR` page names DIR/..., the Debian package's pages
# /usr/...). It compresses the page as Debian does and installs it to share/man/man1.
find_program(SDK_GZIP gzip REQUIRED)

# Each placeholder that the install fills in, with the install directory it stands for
# (relative to the prefix, or absolute).
set(SDK_MAN_INSTALL_PATHS
  "SDK_BINDIR=${CMAKE_INSTALL_BINDIR}"
  "SDK_COMPLETIONDIR=${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
  "SDK_PACKAGE_ROOT=${SDK_INSTALL_TREEDIR}/sdk")

function(sdk_man_page program_target page)
  cmake_parse_arguments(A "" "" "HELP" ${ARGN})
  set(source "${PROJECT_SOURCE_DIR}/man/${page}.1.in")
  set(output "${PROJECT_BINARY_DIR}/man/${page}.1")
  # Each HELP entry is one command line; its arguments are separated by spaces.
  string(REPLACE ";" "|" help_runs "${A_HELP}")
  set(install_names "")
  foreach(entry IN LISTS SDK_MAN_INSTALL_PATHS)
    string(REGEX REPLACE "=.*" "" name "${entry}")
    list(APPEND install_names "${name}")
  endforeach()
  string(REPLACE ";" "|" install_names "${install_names}")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND}
      "-DTEMPLATE=${source}" "-DOUTPUT=${output}" "-DPROGRAM=$<TARGET_FILE:${program_target}>"
      "-DHELP_RUNS=${help_runs}" "-DINSTALL_PLACEHOLDERS=${install_names}"
      "-DPACKAGE_NAME=${SDK_INSTALL_NAME}" "-DPACKAGE_VERSION=${PROJECT_VERSION}"
      -P "${PROJECT_SOURCE_DIR}/cmake/man_page.cmake"
    DEPENDS "${source}" "${PROJECT_SOURCE_DIR}/cmake/man_page.cmake" ${program_target}
    COMMENT "Writing the manual page ${page}(1)"
    VERBATIM)
  add_custom_target(man_${page} ALL DEPENDS "${output}")
  set(paths "")
  foreach(entry IN LISTS SDK_MAN_INSTALL_PATHS)
    string(APPEND paths " \"${entry}\"")
  endforeach()
  install(CODE "
    include(\"${PROJECT_SOURCE_DIR}/cmake/man_page_install.cmake\")
    sdk_install_man_page(\"${output}\" \"${CMAKE_INSTALL_MANDIR}/man1\"
      \"${PROJECT_BINARY_DIR}/man/install\" \"${SDK_GZIP}\"${paths})"
    COMPONENT tools)
endfunction()

sdk_man_page(zel_sync_program zel_sync HELP "--help" "check --help" "sync --help")
sdk_man_page(sdk_cvr_program cvr HELP "--help" "linux --help" "linux mmap --help")
sdk_man_page(mmap_locator_program mmap_locator)
sdk_man_page(prebuild_shim_program prebuild_shim)
