# Deprecated re-export of the stage-locations component's bitstream_scan_roots.
sdk_library(sdk_bitstream_paths EXPORT_NAME bitstream_paths
  HEADERS bitstream_paths.hpp
  DEPS kit_stage_locations)

sdk_test(sdk_bitstream_paths_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitstream_paths_test.cpp
  DEPS sdk_bitstream_paths)
