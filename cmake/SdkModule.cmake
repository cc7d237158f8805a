# Functions that the per-module `<module>.cmake` files call.
#
#   sdk_library(<target> EXPORT_NAME <name> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
#       A static library (or an interface library when it has no sources), exported as
#       sdk::<name> in the installed CMake package.
#   sdk_program(<target> OUTPUT_NAME <name> SOURCES ... [DEPS ...] [IN_PACKAGE_TREE])
#       A program, built at the place of its module in the package tree
#       (build/<preset>/sdk/cli/zel_sync, ...) and installed in bin/; with IN_PACKAGE_TREE it
#       is installed at that place below the installed package tree (SDK_INSTALL_TREEDIR, see
#       cmake/InstallDirs.cmake) and linked from bin/.
#   sdk_test(<target> SOURCES ... [DEPS ...] [LABELS ...] [DEFINITIONS ...] [NEEDS ...])
#       A GoogleTest executable registered with CTest. DEFINITIONS are compile definitions
#       (fixture paths, `PROGRAM="$<TARGET_FILE:prog>"`); NEEDS are targets that must be built
#       before the test runs (the programs and plug-ins it starts or loads).
#   sdk_fuzzer(<target> SOURCES ... [DEPS ...] [CORPUS <dir>] [SECONDS <n>])
#       A libFuzzer target plus a short bounded CTest run of it (label "fuzz"); the target
#       `fuzzers` builds them all.
#   sdk_benchmark(<target> SOURCES ... [DEPS ...])
#       A Google Benchmark executable (never run by CTest).

function(sdk_library target)
  cmake_parse_arguments(A "" "EXPORT_NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_EXPORT_NAME)
    message(FATAL_ERROR "sdk_library(${target}) needs EXPORT_NAME")
  endif()
  if(A_SOURCES)
    add_library(${target} STATIC ${A_SOURCES})
    target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
      $<INSTALL_INTERFACE:${SDK_INSTALL_INCLUDEDIR}>)
    target_link_libraries(${target} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
      $<INSTALL_INTERFACE:${SDK_INSTALL_INCLUDEDIR}>)
    target_link_libraries(${target} INTERFACE ${A_DEPS})
  endif()
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${A_EXPORT_NAME})
  add_library(sdk::${A_EXPORT_NAME} ALIAS ${target})
  install(TARGETS ${target} EXPORT sdkTargets
    ARCHIVE DESTINATION ${SDK_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${SDK_INSTALL_LIBDIR})
endfunction()

function(sdk_program target)
  cmake_parse_arguments(A "IN_PACKAGE_TREE" "OUTPUT_NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_DEPS})
  file(RELATIVE_PATH rel_dir "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_LIST_DIR}")
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${A_OUTPUT_NAME}
    RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/${rel_dir}")
  if(A_IN_PACKAGE_TREE)
    # A program that finds kit components relative to its own place keeps that place in the
    # install tree too (libexec/corvane-sdk-tools/sdk/...); bin/ gets a symbolic link to it.
    install(TARGETS ${target} EXPORT sdkTargets
      RUNTIME DESTINATION ${SDK_INSTALL_TREEDIR}/${rel_dir})
    install(CODE "
      set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${A_OUTPUT_NAME}\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(CREATE_LINK \"../${SDK_INSTALL_TREEDIR}/${rel_dir}/${A_OUTPUT_NAME}\" \"\${link}\" SYMBOLIC)
      message(STATUS \"Installing: \${link} -> ${SDK_INSTALL_TREEDIR}/${rel_dir}/${A_OUTPUT_NAME}\")")
  else()
    install(TARGETS ${target} EXPORT sdkTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

function(sdk_test target)
  if(NOT SDK_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS;DEFINITIONS;NEEDS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_DEPS} sdk_test_support GTest::gtest GTest::gmock
    GTest::gtest_main)
  if(A_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${A_DEFINITIONS})
  endif()
  if(A_NEEDS)
    add_dependencies(${target} ${A_NEEDS})
  endif()
  set(labels unit)
  if(A_LABELS)
    set(labels ${A_LABELS})
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
    PROPERTIES LABELS "${labels}"
    DISCOVERY_TIMEOUT 60)
endfunction()

function(sdk_fuzzer target)
  if(NOT SDK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "CORPUS;SECONDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_DEPS})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  # One target that builds every fuzzer (the fuzz build preset builds only these).
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${target})
  if(NOT A_SECONDS)
    set(A_SECONDS 10)
  endif()
  # The checked-in seeds are copied to a scratch corpus so that a run never writes into the
  # source tree.
  set(work "${PROJECT_BINARY_DIR}/fuzz-corpus/${target}")
  set(seed_arg "")
  if(A_CORPUS)
    set(seed_arg "${A_CORPUS}")
  endif()
  add_test(NAME fuzz.${target}
    COMMAND ${CMAKE_COMMAND} -E env
      "${PROJECT_SOURCE_DIR}/fuzz/run_fuzzer.sh" $<TARGET_FILE:${target}> "${work}" "${A_SECONDS}" ${seed_arg})
  set_tests_properties(fuzz.${target} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

function(sdk_benchmark target)
  if(NOT SDK_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
