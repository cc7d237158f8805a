# Requirement identity: contract URIs and canonical requirement identifiers.
sdk_library(sdk_req_canon EXPORT_NAME req_canon
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/req_canon.cpp
  HEADERS req_canon.hpp
  DEPS support kit_evidence)

sdk_test(sdk_req_canon_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/req_canon_test.cpp
  DEPS sdk_req_canon)
