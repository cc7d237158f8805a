# Fuzzers of the engine modules: requirement identity and the kit's QSF reader.
sdk_fuzzer(contract_uri_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/contract_uri_fuzzer.cpp
  DEPS sdk_req_canon
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/contract_uri
  SECONDS 10)

sdk_fuzzer(qsf_parser_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/qsf_parser_fuzzer.cpp
  DEPS kit_qsf
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/qsf_parser
  SECONDS 10)
