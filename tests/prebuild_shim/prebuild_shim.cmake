# Black-box tests of the prebuild_shim program.
sdk_test(prebuild_shim_blackbox_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prebuild_shim_blackbox_test.cpp
  DEPS support
  LABELS blackbox
  DEFINITIONS PREBUILD_SHIM="$<TARGET_FILE:prebuild_shim_program>"
  NEEDS prebuild_shim_program)

# The example project's Makefile, run for real with the programs of this build on PATH.
sdk_test(prebuild_shim_example_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/example_makefile_test.cpp
  LABELS blackbox
  DEFINITIONS
    PREBUILD_SHIM="$<TARGET_FILE:prebuild_shim_program>"
    MMAP_LOCATOR="$<TARGET_FILE:mmap_locator_program>"
    CVR="$<TARGET_FILE:sdk_cvr_program>"
    EXAMPLE_PROJECT="${PROJECT_SOURCE_DIR}/examples/linux_project"
  NEEDS prebuild_shim_program mmap_locator_program sdk_cvr_program)
