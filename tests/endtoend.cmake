# fxhost: its parts on their own, with fake lines and clocks, then host,
# driver library and simulator together over a pseudo-terminal and TCP.
add_executable(test_host test_qt_main.cpp test_host_parse.cpp test_e2e_exchange.cpp
  test_host_tcp.cpp test_host_speed.cpp test_host_scriptoutput.cpp
  test_host_liveview.cpp test_host_driverlib.cpp test_host_capture.cpp test_host_detect.cpp
  test_host_web.cpp test_host_outstanding.cpp test_host_current.cpp test_host_latency.cpp
  test_host_metrics.cpp test_host_mqtt.cpp)
target_link_libraries(test_host PRIVATE fxhost_core GTest::gtest)
gtest_discover_tests(test_host DISCOVERY_TIMEOUT 60)

if(TARGET fxhost AND TARGET fxsim_core)
  # fxhost runs as its own process and loads the library; the controller is
  # served in the test process, where its memory can be inspected.
  add_executable(test_e2e_system test_qt_main.cpp test_e2e_system.cpp test_e2e_tcp.cpp
    test_e2e_late.cpp test_e2e_capture.cpp test_e2e_detect.cpp test_e2e_speed.cpp
    test_e2e_replay.cpp test_e2e_current.cpp test_e2e_reopen.cpp)
  target_link_libraries(test_e2e_system PRIVATE fxsim_core Qt::Core GTest::gtest)
  target_compile_definitions(test_e2e_system PRIVATE
    FXHOST_PATH="$<TARGET_FILE:fxhost>"
    FXSIM_PATH="$<TARGET_FILE:fxsim>"
    FX_DRIVER_PATH="$<TARGET_FILE:fx3u_fx3g>"
    FXHOST_SAMPLE_TAGS="${PROJECT_SOURCE_DIR}/host/sample.tags"
    FX_DISSECTOR_PATH="${PROJECT_BINARY_DIR}/wireshark/fx3u.lua")
  add_dependencies(test_e2e_system fxhost fx3u_fx3g fxsim fx3u_dissector)

  # fxhost's runner and loop with the real driver, against the simulator's
  # controller on a clock of the test's own.
  add_executable(test_host_pairing test_host_pairing.cpp)
  target_link_libraries(test_host_pairing PRIVATE fxhost_core fxsim_core GTest::gtest
    GTest::gtest_main)
  target_include_directories(test_host_pairing PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(test_host_pairing PRIVATE FX_DRIVER_PATH="$<TARGET_FILE:fx3u_fx3g>")
  add_dependencies(test_host_pairing fx3u_fx3g)
  gtest_discover_tests(test_host_pairing DISCOVERY_TIMEOUT 60)
  fx_discover_tests(test_e2e_system endtoend)
endif()

if(TARGET fxhost AND TARGET fxsim_core)
  # fxhost --mqtt against a mosquitto broker each case starts on 127.0.0.1
  # (RealTime*, one build only).
  add_executable(test_e2e_mqtt test_qt_main.cpp test_e2e_mqtt.cpp)
  target_link_libraries(test_e2e_mqtt PRIVATE fxsim_core Qt::Core GTest::gtest)
  target_include_directories(test_e2e_mqtt PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(test_e2e_mqtt PRIVATE
    FXHOST_PATH="$<TARGET_FILE:fxhost>"
    FXSIM_PATH="$<TARGET_FILE:fxsim>"
    FX_DRIVER_PATH="$<TARGET_FILE:fx3u_fx3g>")
  add_dependencies(test_e2e_mqtt fxhost fx3u_fx3g fxsim)
  fx_discover_tests(test_e2e_mqtt endtoend)
endif()

if(TARGET fxhost AND TARGET fxsim_core)
  # fxhost --http asked over HTTP on 127.0.0.1, and the page in headless
  # Chromium (RealTime*, one build only).
  add_executable(test_e2e_web test_qt_main.cpp test_e2e_web.cpp)
  target_link_libraries(test_e2e_web PRIVATE fxhost_core fxsim_core Qt::Core GTest::gtest)
  target_include_directories(test_e2e_web PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(test_e2e_web PRIVATE
    FXHOST_PATH="$<TARGET_FILE:fxhost>"
    FXSIM_PATH="$<TARGET_FILE:fxsim>"
    FX_DRIVER_PATH="$<TARGET_FILE:fx3u_fx3g>"
    FXHOST_SAMPLE_TAGS="${PROJECT_SOURCE_DIR}/host/sample.tags"
    FX_WEBVIEW_SCREENSHOT="${CMAKE_CURRENT_BINARY_DIR}/webview.png")
  add_dependencies(test_e2e_web fxhost fx3u_fx3g fxsim)
  fx_discover_tests(test_e2e_web endtoend)
  if(FX_SANITIZE MATCHES "thread")
    # fxhost runs under the test and inherits its environment (the MQTT
    # cases too).
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
      ${CMAKE_CURRENT_BINARY_DIR}/tsan_env.cmake)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/tsan_env.cmake
      "foreach(t IN LISTS test_e2e_web_tests test_e2e_web_realtime_tests test_e2e_mqtt_tests\n"
      "  test_e2e_mqtt_realtime_tests)\n"
      "  set_tests_properties(\${t} PROPERTIES ENVIRONMENT "
      "\"TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tsan.supp\")\n"
      "endforeach()\n")
  endif()
endif()
