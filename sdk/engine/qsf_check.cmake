# The read-back guard for generated Quartus settings files.
sdk_library(sdk_qsf_check EXPORT_NAME qsf_check
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qsf_check.cpp
  HEADERS qsf_check.hpp
  DEPS support kit_qsf)

sdk_test(sdk_qsf_check_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qsf_check_test.cpp
  DEPS sdk_qsf_check
  DEFINITIONS QSF_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/qsf")
