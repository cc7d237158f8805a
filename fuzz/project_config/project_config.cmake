sdk_fuzzer(project_config_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/project_config_fuzz.cpp
  HEADERS ${CMAKE_CURRENT_LIST_DIR}/../diagnostics_fuzzing.hpp
  DEPS kit_project_config
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus
  SECONDS 10)
