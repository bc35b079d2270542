# SPDX-License-Identifier: MIT
# The package as installed: the build goes into a temporary prefix, and two
# hosts are built and run against that prefix alone (find_package and
# pkg-config), with this build's compiler, architecture and sanitizers.
set(FX_CONSUMER_FLAGS "${CMAKE_CXX_FLAGS}")
if(FX_SANITIZE)
  string(APPEND FX_CONSUMER_FLAGS " -fsanitize=${FX_SANITIZE} -fno-sanitize-recover=all")
endif()
add_test(NAME installed_package
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/install/check_install.sh ${PROJECT_BINARY_DIR}
          ${PROJECT_SOURCE_DIR})
set_tests_properties(installed_package PROPERTIES LABELS install TIMEOUT 300 ENVIRONMENT
  "FX_CXX=${CMAKE_CXX_COMPILER};FX_CXXFLAGS=${FX_CONSUMER_FLAGS};FX_TOOLCHAIN=${CMAKE_TOOLCHAIN_FILE};FX_PC_LIBDIR=${PKG_CONFIG_LIBDIR}")
