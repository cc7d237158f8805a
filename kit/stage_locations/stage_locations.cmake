# The stage-locations component: where each vendor flow puts a build's artefacts.
sdk_library(kit_stage_locations EXPORT_NAME kit_stage_locations
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stage_locations.cpp
  HEADERS stage_locations.hpp
  DEPS support)

sdk_test(kit_stage_locations_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stage_locations_test.cpp
  DEPS kit_stage_locations)
