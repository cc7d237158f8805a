# The re-export shim at the generator's old location: no code, only the core module's names.
sdk_library(sdk_image_hex EXPORT_NAME image_hex
  HEADERS image_hex.hpp
  DEPS kit_corvane_core_image_hex)

sdk_test(sdk_image_hex_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_hex_test.cpp
  DEPS sdk_image_hex)
