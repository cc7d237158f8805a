# Tests of the component registry, with two tiny plug-ins that the test build makes.
if(SDK_TESTS)
  foreach(plugin kit_components_test_plugin kit_components_test_noprovider)
    add_library(${plugin} MODULE ${CMAKE_CURRENT_LIST_DIR}/components_test_plugin.cpp)
    target_link_libraries(${plugin} PRIVATE sdk_includes_kit)
    sdk_private_headers(${plugin} components_test.hpp)
    sdk_warnings(${plugin})
  endforeach()
  target_compile_definitions(kit_components_test_noprovider PRIVATE NO_PROVIDER)
endif()

sdk_test(kit_components_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/components_test.cpp
  HEADERS components_test.hpp
  DEPS kit_components
  DEFINITIONS
    TEST_PLUGIN="$<TARGET_FILE:kit_components_test_plugin>"
    TEST_PLUGIN_NO_PROVIDER="$<TARGET_FILE:kit_components_test_noprovider>"
  NEEDS kit_components_test_plugin kit_components_test_noprovider)
