# The ground floor that sdk/ and kit/ both build on (text, paths, failures, output, files); not a
# deliverable, and it includes nothing from either.
sdk_library(support EXPORT_NAME support
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/accounts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/beneath.cpp
    ${CMAKE_CURRENT_LIST_DIR}/diagnostic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/failures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/output.cpp
    ${CMAKE_CURRENT_LIST_DIR}/path_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quote.cpp
    ${CMAKE_CURRENT_LIST_DIR}/spelling.cpp
    ${CMAKE_CURRENT_LIST_DIR}/temp_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utf8.cpp
  HEADERS
    accounts.hpp
    beneath.hpp
    diagnostic.hpp
    failures.hpp
    fd.hpp
    files.hpp
    output.hpp
    path_text.hpp
    quote.hpp
    spelling.hpp
    temp_file.hpp
    text.hpp
    utf8.hpp)

# support/version.hpp, made from the project's version; it is installed with the other headers.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.hpp.in
  ${PROJECT_BINARY_DIR}/generated/support/version.hpp @ONLY)
target_include_directories(support PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)
install(FILES ${PROJECT_BINARY_DIR}/generated/support/version.hpp
  DESTINATION ${SDK_INSTALL_INCLUDEDIR}/support COMPONENT dev)

sdk_test(support_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/beneath_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/diagnostic_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/failures_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/path_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quote_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/spelling_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_python_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utf8_test.cpp
  DEPS support)
