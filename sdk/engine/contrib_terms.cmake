# The contribution terms and their SHA-256 digest.
find_package(OpenSSL REQUIRED)
sdk_library(sdk_contrib_terms EXPORT_NAME contrib_terms
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/contrib_terms.cpp
  HEADERS contrib_terms.hpp
  DEPS OpenSSL::Crypto)

sdk_test(sdk_contrib_terms_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/contrib_terms_test.cpp
  DEPS sdk_contrib_terms)
