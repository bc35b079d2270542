# SPDX-License-Identifier: MIT
# examples/minimal_host against fxsim on a pseudo-terminal.
if(TARGET minimal_host AND TARGET fxsim)
  add_test(NAME example_minimal_host
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/examples/run_minimal_host.sh
            $<TARGET_FILE:minimal_host> $<TARGET_FILE:fxsim>)
  set_tests_properties(example_minimal_host PROPERTIES LABELS endtoend TIMEOUT 120)
  # Answers 250 ms late with a fifth of them lost: about ten seconds of line time.
  add_test(NAME example_minimal_host_late
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/examples/run_minimal_host_late.sh
            $<TARGET_FILE:minimal_host> $<TARGET_FILE:fxsim>)
  set_tests_properties(example_minimal_host_late PROPERTIES LABELS "endtoend;realtime" TIMEOUT 120)
endif()
