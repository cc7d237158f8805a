# The kit's styled console (inline markup to ANSI styles or plain text).
sdk_library(kit_console EXPORT_NAME kit_console
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/console.cpp
  HEADERS console.hpp
  DEPS kit_components support)

sdk_test(kit_console_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_test.cpp
  DEPS kit_console)
