# The memory-map components of the embedded-Linux steps: path resolvers, YAML parser, TCL writer.
sdk_library(kit_memory_map EXPORT_NAME kit_memory_map
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fields.cpp
    ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/parser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tcl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tcl_word.cpp
    ${CMAKE_CURRENT_LIST_DIR}/components.cpp
  HEADERS components.hpp parser.hpp paths.hpp tcl.hpp
  PRIVATE_HEADERS fields.hpp tcl_word.hpp
  DEPS kit_components kit_project_config kit_yaml support)

sdk_test(kit_memory_map_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/parser_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tcl_test.cpp
  DEPS kit_memory_map
  DEFINITIONS TCL_STANDINS="${PROJECT_SOURCE_DIR}/tests/fixtures/vivado_address_editor.tcl")
