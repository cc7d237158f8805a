sdk_fuzzer(memory_map_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/memory_map_fuzz.cpp
  HEADERS ${CMAKE_CURRENT_LIST_DIR}/../diagnostics_fuzzing.hpp
  DEPS kit_memory_map
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus
  SECONDS 10)
