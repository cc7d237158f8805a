# The pre-build hook wrapper: library (for older code that links it) and program (for Makefiles).
sdk_library(sdk_prebuild_shim EXPORT_NAME prebuild_shim
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prebuild_shim.cpp
  HEADERS prebuild_shim.hpp
  DEPS kit_hook_runner_interface kit_components kit_process support)

# The program carries the kit's hook runner as a built-in component.
sdk_program(prebuild_shim_program OUTPUT_NAME prebuild_shim
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prebuild_shim_main.cpp
  DEPS sdk_prebuild_shim kit_hook_runner)

sdk_test(sdk_prebuild_shim_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prebuild_shim_test.cpp
  DEPS sdk_prebuild_shim)
