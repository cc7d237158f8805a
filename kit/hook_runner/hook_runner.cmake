# The kit's hook runner, and the interface by which other programs bind it as a component.
sdk_library(kit_hook_runner_interface EXPORT_NAME kit_hook_runner_interface
  HEADERS interface.hpp)

sdk_library(kit_hook_runner EXPORT_NAME kit_hook_runner
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hook_runner.cpp
  HEADERS hook_runner.hpp
  DEPS kit_hook_runner_interface kit_project_config kit_components kit_process support)

sdk_test(kit_hook_runner_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hook_runner_test.cpp
  DEPS kit_hook_runner)
