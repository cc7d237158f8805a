# The core package's register-bank binary-to-hex generator.
sdk_library(kit_corvane_core_image_hex EXPORT_NAME kit_corvane_core_image_hex
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_hex.cpp
  HEADERS image_hex.hpp ../../byte_order.hpp
  DEPS support)

sdk_test(kit_corvane_core_image_hex_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_hex_test.cpp
  DEPS kit_corvane_core_image_hex)
