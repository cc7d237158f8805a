# libFuzzer target for the ip.yml splicer (asan preset only).
sdk_fuzzer(zel_sync_splice_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zel_sync_splice_fuzz.cpp
  DEPS sdk_zel_sync
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/zel_sync_splice
  SECONDS 10)
