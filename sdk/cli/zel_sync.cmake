# The analyzer mirror gate: library (for the kit's test suite and publishing command) and program.
# zel_sync.hpp is its interface, the only header it installs; zel_sync/command_line.cpp is the
# command line (main), zel_sync_main.cpp the program's entry.
#
# Every file of the stages in zel_sync/, in this one list (a stage adds its lines here): its
# source, its header (private to the gate: seen by the gate and its tests, never installed)
# and its unit tests (*_test.cpp).
set(ZEL_SYNC_FILES
  zel_sync/beneath.cpp
  zel_sync/beneath.hpp
  zel_sync/command_line.cpp
  zel_sync/compare.cpp
  zel_sync/compare.hpp
  zel_sync/compare_ahead.cpp
  zel_sync/compare_ahead.hpp
  zel_sync/compare_test.cpp
  zel_sync/content_diff.cpp
  zel_sync/content_diff.hpp
  zel_sync/content_diff_test.cpp
  zel_sync/copy.cpp
  zel_sync/copy.hpp
  zel_sync/descriptor.cpp
  zel_sync/descriptor.hpp
  zel_sync/descriptor_test.cpp
  zel_sync/diff.cpp
  zel_sync/diff.hpp
  zel_sync/diff_test.cpp
  zel_sync/interrupt.cpp
  zel_sync/interrupt.hpp
  zel_sync/interrupt_test.cpp
  zel_sync/json_report.cpp
  zel_sync/json_report.hpp
  zel_sync/json_report_test.cpp
  zel_sync/mounts.cpp
  zel_sync/mounts.hpp
  zel_sync/mounts_test.cpp
  zel_sync/outcome.hpp
  zel_sync/plan.cpp
  zel_sync/plan.hpp
  zel_sync/pool.cpp
  zel_sync/pool.hpp
  zel_sync/pool_test.cpp
  zel_sync/progress.cpp
  zel_sync/progress.hpp
  zel_sync/progress_test.cpp
  zel_sync/public_view.cpp
  zel_sync/public_view.hpp
  zel_sync/public_view_test.cpp
  zel_sync/reader.cpp
  zel_sync/reader.hpp
  zel_sync/relpath.cpp
  zel_sync/relpath.hpp
  zel_sync/relpath_test.cpp
  zel_sync/shared_files.cpp
  zel_sync/shared_files.hpp
  zel_sync/shared_files_test.cpp
  zel_sync/shared_set.cpp
  zel_sync/shared_set.hpp
  zel_sync/shared_set_test.cpp
  zel_sync/splice.cpp
  zel_sync/splice.hpp
  zel_sync/splice_test.cpp
  zel_sync/stage.cpp
  zel_sync/stage.hpp
  zel_sync/sync.cpp
  zel_sync/sync.hpp
  zel_sync/sync_test.cpp
  zel_sync/text_report.cpp
  zel_sync/text_report.hpp
  zel_sync/trees.cpp
  zel_sync/trees.hpp
  zel_sync/trees_test.cpp
  zel_sync/walk.cpp
  zel_sync/walk.hpp
  zel_sync/warnings.cpp
  zel_sync/warnings.hpp
  zel_sync/writer.cpp
  zel_sync/writer.hpp)

set(ZEL_SYNC_SOURCES ${ZEL_SYNC_FILES})
list(FILTER ZEL_SYNC_SOURCES INCLUDE REGEX "\\.cpp$")
list(FILTER ZEL_SYNC_SOURCES EXCLUDE REGEX "_test\\.cpp$")
set(ZEL_SYNC_HEADERS ${ZEL_SYNC_FILES})
list(FILTER ZEL_SYNC_HEADERS INCLUDE REGEX "\\.hpp$")
set(ZEL_SYNC_TESTS ${ZEL_SYNC_FILES})
list(FILTER ZEL_SYNC_TESTS INCLUDE REGEX "_test\\.cpp$")

# The comparisons and copies run on a small pool of threads.
find_package(Threads REQUIRED)
# The JSON report (--format=json) is written with nlohmann/json, a header-only library: it is
# compiled into the gate and no consumer of the installed package needs it.
find_package(nlohmann_json 3.10 REQUIRED)

sdk_library(sdk_zel_sync EXPORT_NAME zel_sync
  SOURCES ${ZEL_SYNC_SOURCES}
  HEADERS zel_sync.hpp
  PRIVATE_HEADERS ${ZEL_SYNC_HEADERS}
  DEPS support kit_sdk_root kit_process
  PRIVATE_DEPS Threads::Threads $<BUILD_INTERFACE:nlohmann_json::nlohmann_json>)

sdk_program(zel_sync_program OUTPUT_NAME zel_sync
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zel_sync_main.cpp
  DEPS sdk_zel_sync)
# Its bash completion, under the name bash-completion looks for.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zel_sync.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zel_sync
  COMPONENT tools)
# The JSON Schema of its --format=json report, for CI jobs that check what they read.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zel_sync-report.schema.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/${SDK_INSTALL_NAME} COMPONENT tools)

sdk_test(sdk_zel_sync_test
  SOURCES ${ZEL_SYNC_TESTS}
  DEPS sdk_zel_sync
  GATE_THREADS 1 4
  DEFINITIONS ZEL_SYNC_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")

# The gate runs in hooks and CI steps where start-up weighs as much as the work on a small
# tree: linking the C++ runtime statically saves the dynamic loader most of its relocations.
# Sanitizer builds keep the shared runtime, which their interceptors expect.
if(NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
  target_link_options(zel_sync_program PRIVATE -static-libstdc++ -static-libgcc)
endif()
