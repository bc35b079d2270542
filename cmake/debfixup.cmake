# SPDX-License-Identifier: MIT
# Run by CPack after it has made the .deb files: CPack of CMake 3.25 cannot
# write a Multi-Arch field, and it adds postinst and postrm scripts that call
# ldconfig where the library package's trigger already does. Each package is
# unpacked, given its Multi-Arch field, and packed again, owned by root.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${deb}" NAME)
  string(REGEX REPLACE "_.*" "" package "${name}")
  set(multiarch "")
  foreach(entry IN LISTS CPACK_FX_MULTIARCH)
    if(entry MATCHES "^${package}=(.*)$")
      set(multiarch "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(multiarch STREQUAL "")
    message(FATAL_ERROR "no Multi-Arch value for ${package}")
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "\n+$" "" control "${control}")
  string(APPEND control "\nMulti-Arch: ${multiarch}\n")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  if(EXISTS "${tree}/DEBIAN/triggers")
    file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${deb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
