# Build step: writes the shell completion that kvisp makes from its command
# table (KV_KVISP, KV_SHELL, KV_OUTPUT come from cli/CMakeLists.txt).
get_filename_component(dir "${KV_OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND "${KV_KVISP}" --no-config completion "${KV_SHELL}" OUTPUT_FILE "${KV_OUTPUT}.tmp"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${KV_OUTPUT}.tmp")
  message(FATAL_ERROR "kvisp completion ${KV_SHELL} failed: ${result}")
endif()
file(RENAME "${KV_OUTPUT}.tmp" "${KV_OUTPUT}")
