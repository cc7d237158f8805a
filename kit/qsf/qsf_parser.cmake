# The kit's QSF assignment reader.
sdk_library(kit_qsf EXPORT_NAME kit_qsf
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qsf_parser.cpp ${CMAKE_CURRENT_LIST_DIR}/tcl_reader.cpp
  HEADERS qsf_parser.hpp
  PRIVATE_HEADERS tcl_reader.hpp
  DEPS support)

sdk_test(kit_qsf_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qsf_parser_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tcl_reader_test.cpp
  DEPS kit_qsf
  DEFINITIONS QSF_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/qsf"
              TCL_READER_HARNESS="${CMAKE_CURRENT_LIST_DIR}/tcl_reader_test.tcl")
