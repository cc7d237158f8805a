# The kit's command-line tool, as far as the memory-map step needs it.
sdk_program(sdk_cvr_program OUTPUT_NAME cvr
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cvr_main.cpp
  DEPS sdk_mmap kit_console kit_memory_map kit_process support)

# Its bash completion, under the name bash-completion looks for.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/cvr.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME cvr COMPONENT tools)
