# The analyzer register map: data only, so an interface library.
sdk_library(sdk_registers EXPORT_NAME registers
  HEADERS registers.hpp)

sdk_test(sdk_registers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/registers_test.cpp
  DEPS sdk_registers)
