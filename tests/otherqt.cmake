# SPDX-License-Identifier: MIT
# A driver of the other Qt in a host of this build's Qt: refused, both ways
# (the Qt 5 builds load a Qt 6 driver, the Qt 6 builds a Qt 5 one).
add_executable(test_otherqt_host otherqt/host.cpp)
target_link_libraries(test_otherqt_host PRIVATE Qt::Core ${CMAKE_DL_LIBS})
target_include_directories(test_otherqt_host PRIVATE ${CMAKE_SOURCE_DIR}/include)
add_dependencies(test_otherqt_host fx3u_fx3g)
add_test(NAME other_qt_driver_refused
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/otherqt/check_other_qt.sh
          $<TARGET_FILE:test_otherqt_host> $<TARGET_FILE:fx3u_fx3g> ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR}/otherqt-driver ${FX_QT_MAJOR})
# Leaks are not looked for here: the other Qt's library is built without
# sanitizers, and LeakSanitizer cannot follow what it allocates.
set_tests_properties(other_qt_driver_refused PROPERTIES LABELS otherqt TIMEOUT 300 ENVIRONMENT
  "FX_CXX=${CMAKE_CXX_COMPILER};FX_TOOLCHAIN=${CMAKE_TOOLCHAIN_FILE};ASAN_OPTIONS=detect_leaks=0")
