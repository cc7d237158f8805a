# The one YAML reader of the kit's files, on libfyaml (a conformant YAML 1.2 parser).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBFYAML REQUIRED IMPORTED_TARGET libfyaml)

sdk_library(kit_yaml EXPORT_NAME kit_yaml
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/builder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/characters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_schema.cpp
    ${CMAKE_CURRENT_LIST_DIR}/diagnostics.cpp
    ${CMAKE_CURRENT_LIST_DIR}/document.cpp
    ${CMAKE_CURRENT_LIST_DIR}/key_set.cpp
  HEADERS core_schema.hpp document.hpp shown.hpp
  PRIVATE_HEADERS builder.hpp characters.hpp diagnostics.hpp key_set.hpp
  DEPS support
  PRIVATE_DEPS PkgConfig::LIBFYAML)

sdk_test(kit_yaml_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_test.cpp
  DEPS kit_yaml)
