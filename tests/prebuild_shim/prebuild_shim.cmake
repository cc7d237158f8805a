# Black-box tests of the prebuild_shim program.
sdk_test(prebuild_shim_blackbox_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prebuild_shim_blackbox_test.cpp
  LABELS blackbox)
target_compile_definitions(prebuild_shim_blackbox_test PRIVATE
  PREBUILD_SHIM="$<TARGET_FILE:prebuild_shim_program>")
add_dependencies(prebuild_shim_blackbox_test prebuild_shim_program)
