# Manual pages (section 1) for the programs, made at build time from the sources in man/.
#
# A page's source is man/<program>.1.in, written in the man macros. @PROGRAM_HELP@ in it
# becomes what the built program prints for the HELP command lines given here (so the
# options part cannot drift from the program), escaped for roff; cmake/man_page.cmake does
# that and compresses the page as Debian does. The pages install to share/man/man1.
find_program(SDK_GZIP gzip REQUIRED)

function(sdk_man_page program_target page)
  cmake_parse_arguments(A "" "" "HELP" ${ARGN})
  set(source "${PROJECT_SOURCE_DIR}/man/${page}.1.in")
  set(output "${PROJECT_BINARY_DIR}/man/man1/${page}.1.gz")
  # Each HELP entry is one command line; its arguments are separated by spaces.
  string(REPLACE ";" "|" help_runs "${A_HELP}")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND}
      "-DTEMPLATE=${source}" "-DOUTPUT=${output}" "-DPROGRAM=$<TARGET_FILE:${program_target}>"
      "-DHELP_RUNS=${help_runs}" "-DGZIP=${SDK_GZIP}"
      "-DPACKAGE_NAME=${SDK_INSTALL_NAME}" "-DPACKAGE_VERSION=${PROJECT_VERSION}"
      "-DSDK_PACKAGE_ROOT=${CMAKE_INSTALL_FULL_LIBEXECDIR}/${SDK_INSTALL_NAME}/sdk"
      -P "${PROJECT_SOURCE_DIR}/cmake/man_page.cmake"
    DEPENDS "${source}" "${PROJECT_SOURCE_DIR}/cmake/man_page.cmake" ${program_target}
    COMMENT "Writing the manual page ${page}(1)"
    VERBATIM)
  add_custom_target(man_${page} ALL DEPENDS "${output}")
  install(FILES "${output}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endfunction()

sdk_man_page(zel_sync_program zel_sync HELP "--help" "check --help" "sync --help")
sdk_man_page(sdk_cvr_program cvr HELP "--help")
sdk_man_page(mmap_locator_program mmap_locator)
sdk_man_page(prebuild_shim_program prebuild_shim)
