# SoC-family detection from a part number.
sdk_library(sdk_soc_probe EXPORT_NAME soc_probe
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/soc_probe.cpp
  HEADERS soc_probe.hpp)

sdk_test(sdk_soc_probe_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/soc_probe_test.cpp
  DEPS sdk_soc_probe
  DEFINITIONS SOC_PARTS_TSV="${PROJECT_SOURCE_DIR}/tests/fixtures/parts.tsv")
