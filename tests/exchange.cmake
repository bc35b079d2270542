# SPDX-License-Identifier: MIT
# The exchange loop: scheduler, reply handling, decoding, value access and
# read-list rebuilding, driven through the exports with hand-made replies.
fx_unit_test(test_exchange
  test_scheduler.cpp
  test_replies.cpp
  test_replies_dbit.cpp
  test_decode.cpp
  test_values.cpp
  test_rebuild.cpp
  test_request_size.cpp
  test_without_cominfo.cpp
)

# Host threads against the exchange loop.
find_package(Threads REQUIRED)
add_executable(test_race test_race.cpp)
# Its controller is the simulated one, which shares no code with the driver.
target_link_libraries(test_race PRIVATE fxdriver_objs fxsim_core GTest::gtest GTest::gtest_main
  Threads::Threads ${CMAKE_DL_LIBS})
target_include_directories(test_race PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
add_test(NAME race_exchange_loop COMMAND test_race)
set_tests_properties(race_exchange_loop PROPERTIES LABELS race TIMEOUT 300)

# The exports' exception boundary, with an operator new that can be made to
# fail; a program of its own, so that no other test runs with it.
fx_unit_test(test_boundary test_boundary.cpp)
