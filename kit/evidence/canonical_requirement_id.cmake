# The evidence graph's requirement-id record.
sdk_library(kit_evidence EXPORT_NAME kit_evidence
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/canonical_requirement_id.cpp
  HEADERS canonical_requirement_id.hpp)
