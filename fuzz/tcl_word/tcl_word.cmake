sdk_fuzzer(tcl_word_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tcl_word_fuzz.cpp
  DEPS kit_memory_map kit_qsf
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus
  SECONDS 10)
