# The memory-map path resolver that the embedded-Linux Makefiles run. It links no YAML reader:
# the project-configuration loader comes as a plug-in from the kit's package root.
sdk_library(sdk_mmap_locator EXPORT_NAME mmap_locator
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mmap_locator.cpp
  HEADERS mmap_locator.hpp
  DEPS kit_components kit_config_value kit_process support)

sdk_program(mmap_locator_program OUTPUT_NAME mmap_locator
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mmap_locator_main.cpp
  DEPS sdk_mmap_locator
  IN_PACKAGE_TREE)
# Building the program builds the loader it finds at run time.
add_dependencies(mmap_locator_program kit_project_config_plugin)

sdk_test(sdk_mmap_locator_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mmap_locator_test.cpp
  DEPS sdk_mmap_locator)
