# SPDX-License-Identifier: MIT
# Sparkplug B payloads and the edge node's session, without MQTT: pure code
# the gateway publishes through. The protocol-buffers wire format is coded by
# hand for these few messages rather than generated with libprotobuf.
add_library(fxhost_sparkplug STATIC
  ${CMAKE_CURRENT_LIST_DIR}/protowire.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sparkplug.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sparkplugtopic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sparkplugstate.cpp)
target_include_directories(fxhost_sparkplug PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
target_link_libraries(fxhost_sparkplug PUBLIC Qt::Core)
