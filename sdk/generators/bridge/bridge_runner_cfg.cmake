# The bridge generator's test-runner configuration, and the bridge tests that use it.
set(BRIDGE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(BRIDGE_BINARY_DIR ${PROJECT_BINARY_DIR}/sdk/generators/bridge)

sdk_library(sdk_bridge_runner_cfg EXPORT_NAME bridge_runner_cfg
  SOURCES ${BRIDGE_DIR}/bridge_runner_cfg.cpp
  HEADERS bridge_runner_cfg.hpp
  DEPS support kit_components)

if(SDK_TESTS)
  # The package initialiser becomes the package's plug-in, beside the test program.
  add_library(bridge_package_plugin MODULE ${BRIDGE_DIR}/package_init.cpp)
  target_link_libraries(bridge_package_plugin PRIVATE sdk_includes_kit)
  sdk_private_headers(bridge_package_plugin package_test.hpp)
  sdk_warnings(bridge_package_plugin)
  set_target_properties(bridge_package_plugin PROPERTIES
    PREFIX "" OUTPUT_NAME bridge LIBRARY_OUTPUT_DIRECTORY ${BRIDGE_BINARY_DIR})

  # A shared object with its own copy of the configuration, one directory below the test
  # program, which the test loads by a relative name.
  add_library(bridge_own_directory_probe MODULE ${BRIDGE_DIR}/own_directory_probe.cpp)
  target_link_libraries(bridge_own_directory_probe PRIVATE sdk_bridge_runner_cfg)
  sdk_warnings(bridge_own_directory_probe)
  set_target_properties(bridge_own_directory_probe PROPERTIES
    PREFIX "" OUTPUT_NAME own_directory_probe
    LIBRARY_OUTPUT_DIRECTORY ${BRIDGE_BINARY_DIR}/probe)

  # The test runner collects every source of the package except the module's own and the
  # names in COLLECT_IGNORE (bridge_runner_cfg.hpp, the one home of that list); the sources
  # collected are listed here, and none of them may be a name the runner ignores.
  set(BRIDGE_TEST_SOURCES bridge_runner_cfg_test.cpp)
  set(BRIDGE_HEADER ${BRIDGE_DIR}/bridge_runner_cfg.hpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BRIDGE_HEADER})
  file(READ ${BRIDGE_HEADER} bridge_header)
  string(REGEX MATCH "COLLECT_IGNORE = {[^}]*}" bridge_ignore "${bridge_header}")
  string(REGEX MATCHALL "\"[^\"]+\"" bridge_ignore "${bridge_ignore}")
  if(NOT bridge_ignore)
    message(FATAL_ERROR "no COLLECT_IGNORE names found in ${BRIDGE_HEADER}")
  endif()
  foreach(name IN LISTS bridge_ignore)
    string(REPLACE "\"" "" name "${name}")
    if(name IN_LIST BRIDGE_TEST_SOURCES)
      message(FATAL_ERROR "${name} is in COLLECT_IGNORE of ${BRIDGE_HEADER}: the test runner "
        "never collects it")
    endif()
  endforeach()
  sdk_test(sdk_bridge_runner_cfg_test
    SOURCES ${BRIDGE_TEST_SOURCES}
    HEADERS package_test.hpp
    DEPS sdk_bridge_runner_cfg
    DEFINITIONS "OWN_DIRECTORY_PROBE=\"$<TARGET_FILE:bridge_own_directory_probe>\""
    NEEDS bridge_package_plugin bridge_own_directory_probe)
  set_target_properties(sdk_bridge_runner_cfg_test PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${BRIDGE_BINARY_DIR})
endif()
