# Runs the demo once per scenario and shows each run's exit status (some end on purpose
# with a nonzero status, which must not stop the others).
separate_arguments(scenarios NATIVE_COMMAND "${SCENARIOS}")
foreach(s IN LISTS scenarios)
  string(REPLACE "+" ";" args "${s}")
  if(args STREQUAL "plain")
    set(args first "second arg" third)
  endif()
  message("---- zorbel_demo ${args}")
  execute_process(COMMAND ${EMULATOR} ${DEMO} ${args} RESULT_VARIABLE rc)
  message("---- exit status ${rc}")
endforeach()
