# SPDX-License-Identifier: MIT
# fxhost: its parts on their own, with fake lines and clocks, then host,
# driver library and simulator together over a pseudo-terminal and TCP.
add_executable(test_host test_qt_main.cpp test_host_parse.cpp test_host_exchange.cpp
  test_host_tcp.cpp test_host_speed.cpp test_host_scriptoutput.cpp
  test_host_liveview.cpp test_host_driverlib.cpp test_host_capture.cpp test_host_detect.cpp
  test_host_web.cpp test_host_outstanding.cpp test_host_current.cpp test_host_latency.cpp
  test_host_metrics.cpp test_host_config.cpp test_host_service.cpp test_host_log.cpp
  test_host_mqtt.cpp test_host_serialport.cpp test_host_sparkplugencoding.cpp)
target_link_libraries(test_host PRIVATE fxhost_core GTest::gtest)
target_include_directories(test_host PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_host PRIVATE
  FXHOST_EXAMPLE_CONFIG="${PROJECT_SOURCE_DIR}/packaging/examples/fxhost.conf")
gtest_discover_tests(test_host DISCOVERY_TIMEOUT 60)

if(TARGET fxhost_sparkplug)
  # Sparkplug B payloads and session; in one build (RealTime*) also read
  # back by Eclipse Tahu's decoder under Node.js, which scripts/install-deps
  # puts into build/npm/sparkplug at the version the lockfile pins.
  set(FX_SPARKPLUG_NODE_DIR ${PROJECT_SOURCE_DIR}/build/npm/sparkplug CACHE PATH
    "where scripts/install-node-deps put the Sparkplug B decoder for the tests")
  add_executable(test_host_sparkplug test_qt_main.cpp test_host_sparkplug.cpp)
  target_link_libraries(test_host_sparkplug PRIVATE fxhost_sparkplug Qt::Core GTest::gtest)
  target_compile_definitions(test_host_sparkplug PRIVATE
    FX_SPARKPLUG_NODE_DIR="${FX_SPARKPLUG_NODE_DIR}"
    FX_SPARKPLUG_DECODE_JS="${CMAKE_CURRENT_SOURCE_DIR}/sparkplug/decode.js")
  fx_discover_tests(test_host_sparkplug host)
endif()

if(TARGET fxhost AND TARGET fxsim_core)
  # fxhost runs as its own process and loads the library; the controller is
  # served in the test process, where its memory can be inspected.
  add_executable(test_e2e_system test_qt_main.cpp test_e2e_system.cpp test_e2e_tcp.cpp
    test_e2e_late.cpp test_e2e_capture.cpp test_e2e_detect.cpp test_e2e_speed.cpp
    test_e2e_replay.cpp test_e2e_current.cpp test_e2e_reopen.cpp test_e2e_service.cpp)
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

if(TARGET fxsim_core)
  # The driver's catalogue against the simulator's own statement of its memory.
  add_executable(test_e2e_areas test_e2e_areas.cpp)
  target_link_libraries(test_e2e_areas PRIVATE fxdriver_objs fxsim_core GTest::gtest
    GTest::gtest_main)
  fx_discover_tests(test_e2e_areas endtoend)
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

  # fxhost --sparkplug the same way, its payloads read by the project's
  # decoder and, once, by Eclipse Tahu's.
  add_executable(test_e2e_sparkplug test_qt_main.cpp test_e2e_sparkplug.cpp)
  target_link_libraries(test_e2e_sparkplug PRIVATE fxsim_core fxhost_sparkplug Qt::Core
    GTest::gtest)
  target_include_directories(test_e2e_sparkplug PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(test_e2e_sparkplug PRIVATE
    FXHOST_PATH="$<TARGET_FILE:fxhost>"
    FXSIM_PATH="$<TARGET_FILE:fxsim>"
    FX_DRIVER_PATH="$<TARGET_FILE:fx3u_fx3g>"
    FX_SPARKPLUG_NODE_DIR="${FX_SPARKPLUG_NODE_DIR}"
    FX_SPARKPLUG_DECODE_JS="${CMAKE_CURRENT_SOURCE_DIR}/sparkplug/decode.js")
  add_dependencies(test_e2e_sparkplug fxhost fx3u_fx3g fxsim)
  fx_discover_tests(test_e2e_sparkplug endtoend)
endif()

if(TARGET fxhost AND TARGET fxsim_core)
  # fxhost --http asked over HTTP on 127.0.0.1, and the page in headless
  # Chromium (RealTime*, one build only).
  add_executable(test_e2e_web test_qt_main.cpp test_e2e_web.cpp)
  # The tests ask fxhost's server with another library's client.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(test_e2e_web PRIVATE fxhost_core fxsim_core Qt::Core GTest::gtest
    PkgConfig::HTTPLIB)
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

if(TARGET fxhost)
  # The service's unit as systemd-analyze reads it, running the built fxhost.
  add_test(NAME service_unit COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_service_unit.sh
    ${PROJECT_SOURCE_DIR}/packaging/systemd/fxhost@.service $<TARGET_FILE:fxhost>)
  set_tests_properties(service_unit PROPERTIES SKIP_RETURN_CODE 77)
endif()

if(TARGET fxhost AND TARGET fxsim_core)
  # Twenty fxhost gateways, each starting its own fxsim, into one mosquitto
  # (RealTime*, one build only).
  add_executable(test_e2e_mqtt_plant test_qt_main.cpp test_e2e_mqtt_plant.cpp)
  target_link_libraries(test_e2e_mqtt_plant PRIVATE Qt::Core GTest::gtest)
  target_include_directories(test_e2e_mqtt_plant PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(test_e2e_mqtt_plant PRIVATE
    FXHOST_PATH="$<TARGET_FILE:fxhost>"
    FXSIM_PATH="$<TARGET_FILE:fxsim>"
    FX_DRIVER_PATH="$<TARGET_FILE:fx3u_fx3g>")
  add_dependencies(test_e2e_mqtt_plant fxhost fx3u_fx3g fxsim)
  fx_discover_tests(test_e2e_mqtt_plant endtoend)
endif()
