# Black-box tests of mmap_locator and `cvr linux mmap`, run as the Makefiles and a user run them.
add_library(mmap_standin_loader MODULE ${CMAKE_CURRENT_LIST_DIR}/standin_loader.cpp)
target_link_libraries(mmap_standin_loader PRIVATE kit_config_value support)
sdk_warnings(mmap_standin_loader)

sdk_test(mmap_blackbox_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/locator_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cvr_test.cpp
  DEPS support
  LABELS blackbox
  DEFINITIONS
    MMAP_LOCATOR="$<TARGET_FILE:mmap_locator_program>"
    CVR="$<TARGET_FILE:sdk_cvr_program>"
    PROJECT_CONFIG_PLUGIN="$<TARGET_FILE:kit_project_config_plugin>"
    STANDIN_PLUGIN="$<TARGET_FILE:mmap_standin_loader>"
    EXAMPLE_PROJECT="${PROJECT_SOURCE_DIR}/examples/linux_project"
    TCL_STANDINS="${PROJECT_SOURCE_DIR}/tests/fixtures/vivado_address_editor.tcl"
  NEEDS mmap_locator_program sdk_cvr_program kit_project_config_plugin mmap_standin_loader)

# Malformed and hostile configuration files, the rules of a kit YAML file, trust in a project's
# files, and what the programs say about files that break them, through mmap_locator,
# `cvr linux mmap` and prebuild_shim (tests/mmap/kit_project.hpp sets up the project and runs
# the three).
sdk_test(kit_yaml_files_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/malformed_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/yaml_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trust_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/diagnostics_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/project_files_test.cpp
  HEADERS kit_project.hpp
  DEPS support
  LABELS blackbox
  DEFINITIONS
    MMAP_LOCATOR="$<TARGET_FILE:mmap_locator_program>"
    CVR="$<TARGET_FILE:sdk_cvr_program>"
    PREBUILD_SHIM="$<TARGET_FILE:prebuild_shim_program>"
    PROJECT_CONFIG_PLUGIN="$<TARGET_FILE:kit_project_config_plugin>"
    EXAMPLE_PROJECT="${PROJECT_SOURCE_DIR}/examples/linux_project"
  NEEDS mmap_locator_program sdk_cvr_program prebuild_shim_program kit_project_config_plugin)
