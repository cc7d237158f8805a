# The SDK-root resolver that the mirror gate calls.
sdk_library(kit_sdk_root EXPORT_NAME kit_sdk_root
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdk_root.cpp
  HEADERS sdk_root.hpp
  DEPS support)
