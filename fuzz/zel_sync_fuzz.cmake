# libFuzzer targets for the gate's text handling (asan preset with clang only).
foreach(name normalize_ip_yml decode_utf8 split_lines unified_diff content_diff)
  sdk_fuzzer(fuzz_${name}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp
    HEADERS ${CMAKE_CURRENT_LIST_DIR}/diff_fuzzing.hpp
    DEPS sdk_zel_sync support
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_${name}
    SECONDS 8)
endforeach()
