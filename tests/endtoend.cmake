# fxhost: its parts on their own, then host, driver library and simulator
# together over a pseudo-terminal.
add_executable(test_e2e_host test_e2e_main.cpp test_e2e_hostparse.cpp test_e2e_exchange.cpp)
target_link_libraries(test_e2e_host PRIVATE fxhost_core GTest::gtest)
gtest_discover_tests(test_e2e_host DISCOVERY_TIMEOUT 60)
