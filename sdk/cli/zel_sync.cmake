# The analyzer mirror gate: library (for the kit's test suite and publishing command) and program.
# zel_sync.cpp is the command line; the stages live in zel_sync/, one file each.
file(GLOB ZEL_SYNC_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/zel_sync/*.cpp)
list(FILTER ZEL_SYNC_SOURCES EXCLUDE REGEX "_test\\.cpp$")
list(APPEND ZEL_SYNC_SOURCES ${CMAKE_CURRENT_LIST_DIR}/zel_sync.cpp)
file(GLOB ZEL_SYNC_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/zel_sync/*_test.cpp)

# The comparisons and copies run on a small pool of threads.
find_package(Threads REQUIRED)

sdk_library(sdk_zel_sync EXPORT_NAME zel_sync
  SOURCES ${ZEL_SYNC_SOURCES}
  DEPS support kit_sdk_root kit_process
  PRIVATE_DEPS Threads::Threads)

sdk_program(zel_sync_program OUTPUT_NAME zel_sync
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zel_sync_main.cpp
  DEPS sdk_zel_sync)
# Its bash completion, under the name bash-completion looks for.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zel_sync.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zel_sync)

sdk_test(sdk_zel_sync_test
  SOURCES ${ZEL_SYNC_TESTS}
  DEPS sdk_zel_sync
  DEFINITIONS ZEL_SYNC_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")

# The gate runs in hooks and CI steps where start-up weighs as much as the work on a small
# tree: linking the C++ runtime statically saves the dynamic loader most of its relocations.
# Sanitizer builds keep the shared runtime, which their interceptors expect.
if(NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
  target_link_options(zel_sync_program PRIVATE -static-libstdc++ -static-libgcc)
endif()
