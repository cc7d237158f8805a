# Process state shared by the kit's programs: the argument vector and the component registry.
sdk_library(kit_process EXPORT_NAME kit_process
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  HEADERS process.hpp)

sdk_library(kit_components EXPORT_NAME kit_components
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/components.cpp
  HEADERS components.hpp
  DEPS support ${CMAKE_DL_LIBS})
