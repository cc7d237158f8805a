# Writes one manual page, all but its install paths: cmake -DTEMPLATE=... -DOUTPUT=<page>.1
#   -DPROGRAM=... -DHELP_RUNS="--help|check --help" -DINSTALL_PLACEHOLDERS="NAME|..."
#   -DPACKAGE_NAME=... -DPACKAGE_VERSION=... -P man_page.cmake
# The placeholders named in INSTALL_PLACEHOLDERS stay in the page for the install to fill in.
# See cmake/ManPages.cmake.
cmake_minimum_required(VERSION 3.25)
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

# Every placeholder in the source must be known (configure_file would silently empty a
# misspelt one); those that the install fills in are written back as they are.
string(REPLACE "|" ";" install_placeholders "${INSTALL_PLACEHOLDERS}")
foreach(name IN LISTS install_placeholders)
  set(${name} "@${name}@")
endforeach()
set(known PACKAGE_NAME PACKAGE_VERSION PROGRAM_HELP ${install_placeholders})
file(STRINGS "${TEMPLATE}" lines REGEX "@[A-Za-z_]+@")
foreach(line IN LISTS lines)
  string(REGEX MATCHALL "@[A-Za-z_]+@" names "${line}")
  foreach(name IN LISTS names)
    string(REGEX REPLACE "^@(.*)@$" "\\1" name "${name}")
    if(NOT name IN_LIST known)
      message(FATAL_ERROR "${TEMPLATE}: unknown placeholder @${name}@")
    endif()
  endforeach()
endforeach()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
