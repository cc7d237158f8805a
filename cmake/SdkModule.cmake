# Functions that the per-module `<module>.cmake` files call.
#
#   sdk_library(<target> EXPORT_NAME <name> [SOURCES ...] [HEADERS ...] [PRIVATE_HEADERS ...]
#               [DEPS ...] [PRIVATE_DEPS ...])
#       A static library (or an interface library when it has no sources), exported as
#       CorvaneSdk::<name> in the installed CMake package (the component <name>, and the
#       pkg-config module corvane-sdk-<name>: cmake/PackageExport.cmake). HEADERS are its interface: they are
#       installed, and the code that links it may include them. PRIVATE_HEADERS are seen by its
#       own sources and by the tests, fuzzers and benchmarks that link it, and are never
#       installed.
#   sdk_program(<target> OUTPUT_NAME <name> SOURCES ... [DEPS ...] [IN_PACKAGE_TREE])
#       A program, built at the place of its module in the package tree
#       (build/<preset>/sdk/cli/zel_sync, ...) and installed in bin/; with IN_PACKAGE_TREE it
#       is installed at that place below the installed package tree (SDK_INSTALL_TREEDIR, see
#       cmake/InstallDirs.cmake) and linked from bin/.
#   sdk_test(<target> SOURCES ... [HEADERS ...] [DEPS ...] [LABELS ...] [DEFINITIONS ...]
#            [NEEDS ...] [GATE_THREADS <n> ...])
#       A GoogleTest executable registered with CTest. HEADERS are the test's own headers.
#       DEFINITIONS are compile definitions (fixture paths, `PROGRAM="$<TARGET_FILE:prog>"`);
#       NEEDS are targets that must be built before the test runs (the programs and plug-ins
#       it starts or loads). With GATE_THREADS every test is registered once per number, run
#       with ZEL_SYNC_THREADS set to it (test names end in `@threads=<n>`), so that the gate
#       is tested on one thread and on several; suites instantiated as `Threads/...` choose
#       their thread counts themselves and are registered once, under the first number.
#   sdk_fuzzer(<target> SOURCES ... [HEADERS ...] [DEPS ...] [CORPUS <dir>] [SECONDS <n>])
#       A libFuzzer target plus a short bounded CTest run of it (label "fuzz"); the target
#       `fuzzers` builds them all.
#   sdk_benchmark(<target> SOURCES ... [DEPS ...])
#       A Google Benchmark executable (never run by CTest).
#   sdk_private_headers(<target> HEADER...)
#       Headers that only <target> sees (the headers a test plug-in shares with its test).
#   sdk_warnings(<target>)
#       The project's warnings for a target made with add_library or add_executable; the
#       functions above call it. Every compiled target must get them (checked by
#       sdk_check_targets).
#
# Include roots. An #include names a header by its place in the source tree
# ("support/fd.hpp", "kit/yaml/document.hpp", "sdk/cli/zel_sync.hpp"), but no target gets the
# source tree as its include path: each library's headers are linked into an include root of
# the build tree (build/<preset>/include), and a target sees only the roots it is given, so an
# #include that reaches up a layer or into another deliverable fails to compile:
#   include/support          the headers of support/: seen by everything;
#   include/kit              the interface headers of kit/: seen by kit/ and sdk/;
#   include/<target>         the interface headers of one sdk/ library: seen by what links it
#                            (its program, its tests), never by another deliverable;
#   include/private/<target> the private headers of one library or test.
# The header lists are the truth: a header in no list cannot be included from another file.

set(SDK_INCLUDE_ROOT "${PROJECT_BINARY_DIR}/include")

add_library(sdk_includes_support INTERFACE)
target_include_directories(sdk_includes_support INTERFACE "${SDK_INCLUDE_ROOT}/support")
add_library(sdk_includes_kit INTERFACE)
target_include_directories(sdk_includes_kit INTERFACE "${SDK_INCLUDE_ROOT}/kit")
target_link_libraries(sdk_includes_kit INTERFACE sdk_includes_support)

function(sdk_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
  # Off by default (see SDK_WERROR in CMakeLists.txt): our presets and CI turn it on.
  if(SDK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # g++ 12 reports overlaps inside std::string that cannot happen once it optimises (its bug
    # 105329), which breaks the release build under -Werror.
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  set_property(TARGET ${target} PROPERTY SDK_WARNINGS ON)
endfunction()

# The layer of the module file being read: support, kit or sdk (or tests, fuzz, bench).
function(_sdk_layer out)
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_LIST_DIR}")
  string(REGEX MATCH "^[^/]+" layer "${rel}")
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# The files given, as absolute paths: a relative one is relative to the module file that names
# it (add_library would take it relative to the top of the source tree).
function(_sdk_absolute out)
  set(files "")
  foreach(file IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}" NORMALIZE)
    list(APPEND files "${file}")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Links each header below <root> at its place in the source tree, and remembers it (see
# sdk_check_targets). Headers are given as absolute paths or relative to the module file.
function(_sdk_link_headers root)
  _sdk_absolute(headers ${ARGN})
  foreach(header IN LISTS headers)
    if(NOT EXISTS "${header}")
      message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: no header ${header}")
    endif()
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${header}")
    get_filename_component(dir "${root}/${rel}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(CREATE_LINK "${header}" "${root}/${rel}" SYMBOLIC)
    set_property(GLOBAL APPEND PROPERTY SDK_HEADER_LINKS "${root}/${rel}")
    set_property(GLOBAL APPEND PROPERTY SDK_LISTED_FILES "${header}")
  endforeach()
endfunction()

function(sdk_private_headers target)
  set(root "${SDK_INCLUDE_ROOT}/private/${target}")
  _sdk_link_headers("${root}" ${ARGN})
  target_include_directories(${target} PRIVATE "${root}")
  set_property(TARGET ${target} PROPERTY SDK_PRIVATE_INCLUDE_DIR "${root}")
endfunction()

# The private headers of the libraries that a test, fuzzer or benchmark links: a test may
# include what it tests.
function(_sdk_see_private_headers target)
  foreach(dep IN LISTS ARGN)
    if(TARGET ${dep})
      get_target_property(dir ${dep} SDK_PRIVATE_INCLUDE_DIR)
      if(dir)
        target_include_directories(${target} PRIVATE "${dir}")
      endif()
    endif()
  endforeach()
endfunction()

function(sdk_library target)
  cmake_parse_arguments(A "" "EXPORT_NAME" "SOURCES;HEADERS;PRIVATE_HEADERS;DEPS;PRIVATE_DEPS"
    ${ARGN})
  if(NOT A_EXPORT_NAME)
    message(FATAL_ERROR "sdk_library(${target}) needs EXPORT_NAME")
  endif()
  _sdk_layer(layer)
  _sdk_absolute(A_SOURCES ${A_SOURCES})
  _sdk_absolute(A_HEADERS ${A_HEADERS})
  _sdk_absolute(A_PRIVATE_HEADERS ${A_PRIVATE_HEADERS})
  if(A_SOURCES)
    add_library(${target} STATIC ${A_SOURCES} ${A_HEADERS} ${A_PRIVATE_HEADERS})
    set(scope PUBLIC)
    target_link_libraries(${target} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
    sdk_warnings(${target})
  else()
    if(A_PRIVATE_HEADERS OR A_PRIVATE_DEPS)
      message(FATAL_ERROR "sdk_library(${target}): an interface library has nothing private")
    endif()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
    target_link_libraries(${target} INTERFACE ${A_DEPS})
  endif()
  if(layer STREQUAL "support")
    set(root "${SDK_INCLUDE_ROOT}/support")
    target_link_libraries(${target} ${scope} $<BUILD_INTERFACE:sdk_includes_support>)
  elseif(layer STREQUAL "kit")
    set(root "${SDK_INCLUDE_ROOT}/kit")
    target_link_libraries(${target} ${scope} $<BUILD_INTERFACE:sdk_includes_kit>)
  elseif(layer STREQUAL "sdk")
    set(root "${SDK_INCLUDE_ROOT}/${target}")
    target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
    target_link_libraries(${target} ${scope} $<BUILD_INTERFACE:sdk_includes_kit>)
  else()
    message(FATAL_ERROR "sdk_library(${target}): libraries live in support/, kit/ or sdk/")
  endif()
  _sdk_link_headers("${root}" ${A_HEADERS})
  if(A_PRIVATE_HEADERS)
    sdk_private_headers(${target} ${A_PRIVATE_HEADERS})
  endif()
  target_include_directories(${target} ${scope} $<INSTALL_INTERFACE:${SDK_INSTALL_INCLUDEDIR}>)
  # A consumer of the CMake package gets the language level the headers need.
  target_compile_features(${target} ${scope} cxx_std_20)

  set_target_properties(${target} PROPERTIES EXPORT_NAME ${A_EXPORT_NAME})
  add_library(${SDK_PACKAGE_NAME}::${A_EXPORT_NAME} ALIAS ${target})
  set_property(GLOBAL APPEND PROPERTY SDK_EXPORTED_LIBRARIES ${target})
  install(TARGETS ${target} EXPORT ${SDK_PACKAGE_NAME}Targets
    ARCHIVE DESTINATION ${SDK_INSTALL_LIBDIR} COMPONENT dev
    LIBRARY DESTINATION ${SDK_INSTALL_LIBDIR} COMPONENT dev)
  # Only the interface headers are installed, each at its place in the package tree.
  foreach(header IN LISTS A_HEADERS)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${header}")
    get_filename_component(rel_dir "${rel}" DIRECTORY)
    install(FILES "${header}" DESTINATION "${SDK_INSTALL_INCLUDEDIR}/${rel_dir}" COMPONENT dev)
  endforeach()
endfunction()

function(sdk_program target)
  cmake_parse_arguments(A "IN_PACKAGE_TREE" "OUTPUT_NAME" "SOURCES;DEPS" ${ARGN})
  _sdk_absolute(A_SOURCES ${A_SOURCES})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_DEPS})
  sdk_warnings(${target})
  file(RELATIVE_PATH rel_dir "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_LIST_DIR}")
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${A_OUTPUT_NAME}
    RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/${rel_dir}")
  if(A_IN_PACKAGE_TREE)
    # A program that finds kit components relative to its own place keeps that place in the
    # install tree too (libexec/corvane-sdk-tools/sdk/...); bin/ gets a symbolic link to it.
    install(TARGETS ${target} EXPORT ${SDK_PACKAGE_NAME}Targets
      RUNTIME DESTINATION ${SDK_INSTALL_TREEDIR}/${rel_dir} COMPONENT tools)
    install(CODE "
      set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${A_OUTPUT_NAME}\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(CREATE_LINK \"../${SDK_INSTALL_TREEDIR}/${rel_dir}/${A_OUTPUT_NAME}\" \"\${link}\" SYMBOLIC)
      message(STATUS \"Installing: \${link} -> ${SDK_INSTALL_TREEDIR}/${rel_dir}/${A_OUTPUT_NAME}\")"
      COMPONENT tools)
  else()
    install(TARGETS ${target} EXPORT ${SDK_PACKAGE_NAME}Targets
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endfunction()

function(sdk_test target)
  if(NOT SDK_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;HEADERS;DEPS;LABELS;DEFINITIONS;NEEDS;GATE_THREADS"
    ${ARGN})
  _sdk_absolute(A_SOURCES ${A_SOURCES})
  _sdk_absolute(A_HEADERS ${A_HEADERS})
  add_executable(${target} ${A_SOURCES} ${A_HEADERS})
  target_link_libraries(${target} PRIVATE ${A_DEPS} sdk_test_support GTest::gtest GTest::gmock
    GTest::gtest_main)
  sdk_warnings(${target})
  _sdk_see_private_headers(${target} ${A_DEPS})
  if(A_HEADERS)
    sdk_private_headers(${target} ${A_HEADERS})
  endif()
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
  if(NOT A_GATE_THREADS)
    gtest_discover_tests(${target}
      WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
      PROPERTIES LABELS "${labels}"
      DISCOVERY_TIMEOUT 60)
    return()
  endif()
  set(filter "*")
  foreach(threads IN LISTS A_GATE_THREADS)
    gtest_discover_tests(${target}
      WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
      TEST_SUFFIX "@threads=${threads}"
      TEST_FILTER "${filter}"
      TEST_LIST ${target}_threads_${threads}
      PROPERTIES LABELS "${labels}" ENVIRONMENT "ZEL_SYNC_THREADS=${threads}"
      DISCOVERY_TIMEOUT 60)
    set(filter "-Threads/*")
  endforeach()
endfunction()

function(sdk_fuzzer target)
  if(NOT SDK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "CORPUS;SECONDS" "SOURCES;HEADERS;DEPS" ${ARGN})
  _sdk_absolute(A_SOURCES ${A_SOURCES})
  # Headers that fuzzers share, beside their sources (included as "name.hpp").
  _sdk_absolute(A_HEADERS ${A_HEADERS})
  set_property(GLOBAL APPEND PROPERTY SDK_LISTED_FILES ${A_HEADERS})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_DEPS})
  sdk_warnings(${target})
  _sdk_see_private_headers(${target} ${A_DEPS})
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
  _sdk_absolute(A_SOURCES ${A_SOURCES})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  sdk_warnings(${target})
  _sdk_see_private_headers(${target} ${A_DEPS})
endfunction()

# Reads one module file in a scope of its own: what it sets stays in it (its targets, as
# always in CMake, are seen everywhere).
function(sdk_module file)
  include("${PROJECT_SOURCE_DIR}/${file}")
endfunction()

# Run once every module is read:
#   - removes the header links that no list names any more (a header renamed or moved to
#     another list), so that a stale link cannot keep an #include working;
#   - every target that compiles code has the project's warnings (sdk_warnings);
#   - every C and C++ file below DIRS is a source of some target or in a header list, so that a
#     new file (a test above all) cannot be left out of the build unnoticed. With SDK_WERROR
#     an unlisted file stops the configure; otherwise it is a warning.
function(sdk_check_targets)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE" ${ARGN})
  get_property(links GLOBAL PROPERTY SDK_HEADER_LINKS)
  file(GLOB_RECURSE present LIST_DIRECTORIES false "${SDK_INCLUDE_ROOT}/*")
  foreach(link IN LISTS present)
    if(NOT link IN_LIST links)
      file(REMOVE "${link}")
    endif()
  endforeach()

  get_property(listed GLOBAL PROPERTY SDK_LISTED_FILES)
  # The targets of the top directory and of every directory below it that the build added.
  set(target_dirs "${PROJECT_SOURCE_DIR}")
  set(pending "${PROJECT_SOURCE_DIR}")
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND target_dirs ${subdirs})
    list(APPEND pending ${subdirs})
  endwhile()
  foreach(dir IN LISTS target_dirs)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        get_target_property(warnings ${target} SDK_WARNINGS)
        if(NOT warnings)
          message(FATAL_ERROR "target ${target} lacks the project's warnings: call "
            "sdk_warnings(${target}) where it is made")
        endif()
      endif()
      if(type STREQUAL "INTERFACE_LIBRARY")
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        if(NOT source MATCHES "^\\$<")
          cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE)
          list(APPEND listed "${source}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(unlisted "")
  foreach(dir IN LISTS A_DIRS)
    file(GLOB_RECURSE files LIST_DIRECTORIES false
      "${PROJECT_SOURCE_DIR}/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/${dir}/*.hpp"
      "${PROJECT_SOURCE_DIR}/${dir}/*.c" "${PROJECT_SOURCE_DIR}/${dir}/*.h")
    foreach(file IN LISTS files)
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${file}")
      set(excluded FALSE)
      foreach(exclude IN LISTS A_EXCLUDE)
        if(rel MATCHES "^${exclude}/")
          set(excluded TRUE)
        endif()
      endforeach()
      if(NOT excluded AND NOT file IN_LIST listed)
        list(APPEND unlisted "${rel}")
      endif()
    endforeach()
  endforeach()
  if(unlisted)
    list(JOIN unlisted "\n  " text)
    set(level WARNING)
    if(SDK_WERROR)
      set(level FATAL_ERROR)
    endif()
    message(${level} "files that no module lists (add each to the SOURCES or HEADERS of "
      "its module's .cmake file):\n  ${text}")
  endif()
endfunction()
