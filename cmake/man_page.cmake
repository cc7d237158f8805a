# Writes one manual page: cmake -DTEMPLATE=... -DOUTPUT=<page>.1.gz -DPROGRAM=...
#   -DHELP_RUNS="--help|check --help" -DGZIP=... -DPACKAGE_NAME=... -DPACKAGE_VERSION=...
#   -DSDK_PACKAGE_ROOT=... -P man_page.cmake
# See cmake/ManPages.cmake.
set(PROGRAM_HELP "")
if(HELP_RUNS)
  string(REPLACE "|" ";" runs "${HELP_RUNS}")
  foreach(run IN LISTS runs)
    separate_arguments(args UNIX_COMMAND "${run}")
    execute_process(COMMAND "${PROGRAM}" ${args}
      OUTPUT_VARIABLE help ERROR_VARIABLE error RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR help STREQUAL "")
      message(FATAL_ERROR "${PROGRAM} ${run} gave status ${status} and no help: ${error}")
    endif()
    string(STRIP "${help}" help)
    if(NOT PROGRAM_HELP STREQUAL "")
      string(APPEND PROGRAM_HELP "\n\n")
    endif()
    string(APPEND PROGRAM_HELP "${help}")
  endforeach()
  # roff: a backslash is \e, a hyphen is \- (so that options can be searched for), and a line
  # that would start with a control character is guarded by \&.
  string(REPLACE "\\" "\\e" PROGRAM_HELP "${PROGRAM_HELP}")
  string(REPLACE "-" "\\-" PROGRAM_HELP "${PROGRAM_HELP}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" PROGRAM_HELP "${PROGRAM_HELP}")
  # An empty line inside .nf is kept as it is; man prefers an explicit blank request.
  string(REGEX REPLACE "\n\n" "\n.sp\n" PROGRAM_HELP "${PROGRAM_HELP}")
endif()

string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
configure_file("${TEMPLATE}" "${page}" @ONLY)
file(STRINGS "${page}" unexpanded REGEX "@[A-Z_]+@")
if(unexpanded)
  message(FATAL_ERROR "${TEMPLATE}: placeholder left unexpanded: ${unexpanded}")
endif()
# -n: no name or time stamp in the archive, so that the page is the same on every build.
execute_process(COMMAND "${GZIP}" -9nf "${page}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${page} failed with status ${status}")
endif()
