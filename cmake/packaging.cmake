# SPDX-License-Identifier: MIT
# Debian packages of the build (scripts/package makes them from a Qt 5
# Release build, once per architecture), with CPack:
#   libfx3u-fx3g1     the library by its soname          Multi-Arch: same
#   libfx3u-fx3g-dev  header, CMake package, .pc, link   Multi-Arch: same
#   fx3u-fx3g-tools   fxhost and fxsim, manual pages     Multi-Arch: foreign
# fxhost loads the driver by its soname, so the tools need the runtime
# package only. What lintian asks of each: a copyright file, a changelog
# compressed with gzip -n; of the library also shlibs and the ldconfig
# trigger.
set(FX_DEB_RUNTIME libfx3u-fx3g${PROJECT_VERSION_MAJOR})
set(FX_DEB_DEV libfx3u-fx3g-dev)
set(FX_DEB_TOOLS fx3u-fx3g-tools)
set(FX_PKG_OUT ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${FX_PKG_OUT})

# gzip -n: no name or time stamp inside, so that the files of a
# Multi-Arch: same package are the same on every architecture.
function(fx_gzip_n source target)
  add_custom_command(OUTPUT ${target}
    COMMAND gzip -n -9 -c ${source} > ${target}
    DEPENDS ${source} VERBATIM)
endfunction()

fx_gzip_n(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog ${FX_PKG_OUT}/changelog.gz)
fx_gzip_n(${CMAKE_CURRENT_SOURCE_DIR}/packaging/man/fxhost.1 ${FX_PKG_OUT}/fxhost.1.gz)
fx_gzip_n(${CMAKE_CURRENT_SOURCE_DIR}/packaging/man/fxsim.1 ${FX_PKG_OUT}/fxsim.1.gz)
add_custom_target(fx_package_files ALL DEPENDS
  ${FX_PKG_OUT}/changelog.gz ${FX_PKG_OUT}/fxhost.1.gz ${FX_PKG_OUT}/fxsim.1.gz)

# The licence text, indented as the copyright format wants it.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE fx_license_lines)
list(REMOVE_AT fx_license_lines 0)
set(FX_LICENSE_BODY "")
foreach(line IN LISTS fx_license_lines)
  if(line STREQUAL "")
    string(APPEND FX_LICENSE_BODY " .\n")
  else()
    string(APPEND FX_LICENSE_BODY " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" FX_LICENSE_BODY "${FX_LICENSE_BODY}")
string(REGEX REPLACE "\n$" "" FX_LICENSE_BODY "${FX_LICENSE_BODY}")
configure_file(packaging/copyright.in ${FX_PKG_OUT}/copyright @ONLY)

foreach(pair runtime:${FX_DEB_RUNTIME} dev:${FX_DEB_DEV} tools:${FX_DEB_TOOLS})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${FX_PKG_OUT}/copyright ${FX_PKG_OUT}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/lintian/${FX_DEB_DEV}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT dev)
install(FILES ${FX_PKG_OUT}/fxhost.1.gz ${FX_PKG_OUT}/fxsim.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
# For the administrator to copy: it changes every FTDI adapter of the machine.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/udev/60-fxhost-usb-latency.rules
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${FX_DEB_TOOLS}/examples COMPONENT tools)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_PACKAGE_NAME fx3u-fx3g)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The fx3u_fx3g authors <fx3u-fx3g@users.noreply.example.org>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/deb)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://example.org/fx3u_fx3g)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The library's shlibs: a host built against 1.x runs with any later 1.x.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_FX_MULTIARCH ${FX_DEB_RUNTIME}=same ${FX_DEB_DEV}=same ${FX_DEB_TOOLS}=foreign)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debfixup.cmake)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
else()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${FX_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Mitsubishi FX3U/FX3G programming-port driver\nThe driver library that an operator-panel runtime loads to exchange data\nwith one Mitsubishi FX3U or FX3G controller over its serial programming\nport: request frames, reply checking, a local image of controller memory\nand address texts of its memory areas.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${FX_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${FX_DEB_RUNTIME} (= ${PROJECT_VERSION}), qtbase5-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Mitsubishi FX3U/FX3G programming-port driver (development files)\nThe host interface header fx3u_driver.h, the CMake package\nfx3u_fx3g::fx3u_fx3g, the pkg-config file fx3u_fx3g.pc and the link\nlibfx3u_fx3g.so, for building operator-panel runtimes on the driver.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${FX_DEB_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
# fxhost loads the driver with dlopen, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${FX_DEB_RUNTIME} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "Mitsubishi FX3U/FX3G driver tools: fxhost and fxsim\nfxhost watches and writes the memory of an FX3U/FX3G controller through\nthe driver library, over a serial port, a raw TCP serial server or a\npseudo-terminal; fxsim simulates a controller on a serial line, and can\ndrop, corrupt, NAK, truncate or delay its replies on request.")

include(CPack)
# A configuration to start from, as systemd's service reads it.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/examples/fxhost.conf
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${FX_DEB_TOOLS}/examples COMPONENT tools)
# The service of one controller line, fxhost@NAME, where Debian keeps units.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/systemd/fxhost@.service
  DESTINATION lib/systemd/system COMPONENT tools)
