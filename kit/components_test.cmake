# Tests of the component registry, with two tiny plug-ins that the test build makes.
if(SDK_TESTS)
  add_library(kit_components_test_plugin MODULE ${CMAKE_CURRENT_LIST_DIR}/components_test_plugin.cpp)
  target_include_directories(kit_components_test_plugin PRIVATE "${PROJECT_SOURCE_DIR}")
  add_library(kit_components_test_noprovider MODULE ${CMAKE_CURRENT_LIST_DIR}/components_test_plugin.cpp)
  target_include_directories(kit_components_test_noprovider PRIVATE "${PROJECT_SOURCE_DIR}")
  target_compile_definitions(kit_components_test_noprovider PRIVATE NO_PROVIDER)
endif()

sdk_test(kit_components_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/components_test.cpp
  DEPS kit_components
  DEFINITIONS
    TEST_PLUGIN="$<TARGET_FILE:kit_components_test_plugin>"
    TEST_PLUGIN_NO_PROVIDER="$<TARGET_FILE:kit_components_test_noprovider>"
  NEEDS kit_components_test_plugin kit_components_test_noprovider)
