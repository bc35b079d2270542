# fxhost: its parts on their own, with fake lines and clocks, then host,
# driver library and simulator together over a pseudo-terminal and TCP.
add_executable(test_host test_qt_main.cpp test_host_parse.cpp test_e2e_exchange.cpp
  test_host_tcp.cpp test_host_speed.cpp test_host_scriptoutput.cpp)
target_link_libraries(test_host PRIVATE fxhost_core GTest::gtest)
gtest_discover_tests(test_host DISCOVERY_TIMEOUT 60)

if(TARGET fxhost AND TARGET fxsim_core)
  # fxhost runs as its own process and loads the library; the controller is
  # served in the test process, where its memory can be inspected.
  add_executable(test_e2e_system test_qt_main.cpp test_e2e_system.cpp test_e2e_tcp.cpp
    test_e2e_speed.cpp)
  target_link_libraries(test_e2e_system PRIVATE fxsim_core Qt::Core GTest::gtest)
  target_compile_definitions(test_e2e_system PRIVATE
    FXHOST_PATH="$<TARGET_FILE:fxhost>"
    FXSIM_PATH="$<TARGET_FILE:fxsim>"
    FX_DRIVER_PATH="$<TARGET_FILE:fx3u_fx3g>"
    FXHOST_SAMPLE_TAGS="${PROJECT_SOURCE_DIR}/host/sample.tags")
  add_dependencies(test_e2e_system fxhost fx3u_fx3g fxsim)
  gtest_discover_tests(test_e2e_system DISCOVERY_TIMEOUT 60 PROPERTIES LABELS endtoend)
endif()
