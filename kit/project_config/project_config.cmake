# The project-configuration loader. The typed values are a library of their own so that programs
# that only consume a configuration (through the component) do not link the YAML reader.
sdk_library(kit_config_value EXPORT_NAME kit_config_value
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/value.cpp
  HEADERS keys.hpp value.hpp
  DEPS support)

sdk_library(kit_project_config EXPORT_NAME kit_project_config
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/project_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/register.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trust.cpp
  HEADERS project_config.hpp
  PRIVATE_HEADERS trust.hpp
  DEPS kit_config_value kit_components kit_yaml support)

# The loader as a plug-in in the kit's package root of the build tree (build/<preset>/sdk), where
# programs of the package tree (sdk/generators/linux/mmap_locator, ...) find it along the
# component search path.
add_library(kit_project_config_plugin MODULE ${CMAKE_CURRENT_LIST_DIR}/plugin.cpp)
target_link_libraries(kit_project_config_plugin PRIVATE kit_project_config)
target_link_options(kit_project_config_plugin PRIVATE -Wl,--exclude-libs,ALL)
sdk_warnings(kit_project_config_plugin)
set_target_properties(kit_project_config_plugin PROPERTIES
  PREFIX ""
  OUTPUT_NAME project_config
  LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/sdk"
  # Only the provider is exported: less for the dynamic loader to do when the locator starts.
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
# Installed at the same place relative to the installed locator (the package root "sdk" of the
# installed package tree).
install(TARGETS kit_project_config_plugin LIBRARY DESTINATION ${SDK_INSTALL_TREEDIR}/sdk
  COMPONENT tools)

sdk_test(kit_project_config_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/value_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/project_config_test.cpp
  DEPS kit_project_config)
