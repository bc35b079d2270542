# SPDX-License-Identifier: MIT
# The simulated controller, in process: its memory, both command sets,
# framing, faults, system devices, serving a pseudo-terminal, and the fxsim
# program itself.
add_executable(test_sim
  test_sim_controller.cpp
  test_sim_memory.cpp
  test_sim_session.cpp
  test_sim_linepacer.cpp
  test_sim_server.cpp
  test_sim_speed.cpp
  test_sim_system.cpp
  test_sim_replay.cpp
  # The host's capture writer, to read back what the host writes.
  test_sim_replay_writer.cpp
  ${PROJECT_SOURCE_DIR}/host/capture/pcapng.cpp
)
target_link_libraries(test_sim PRIVATE fxsim_core GTest::gtest GTest::gtest_main)
target_include_directories(test_sim PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_sim PRIVATE FXSIM_PATH="$<TARGET_FILE:fxsim>")
add_dependencies(test_sim fxsim)
fx_discover_tests(test_sim sim)
