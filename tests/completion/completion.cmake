# The bash completions of zel_sync and cvr, run in a bare bash as bash runs them on a Tab.
sdk_test(bash_completion_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/completion_test.cpp
  LABELS blackbox
  DEFINITIONS
    ZEL_SYNC_COMPLETION="${PROJECT_SOURCE_DIR}/sdk/cli/zel_sync.bash-completion"
    CVR_COMPLETION="${PROJECT_SOURCE_DIR}/sdk/cli/cvr.bash-completion")
