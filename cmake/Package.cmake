# SPDX-License-Identifier: Apache-2.0
# Installation and the Debian package (cpack -G DEB):
#   /usr/lib/kestrune/    the program folder (executables and their data files;
#                         kestrune-capture, the capture helper, is the only
#                         file with a capability)
#   /usr/bin/kestrune, /usr/bin/kestrune-cli   links into it
#   the desktop entry and hicolor icons
# The post-install step makes the group kestrune and gives the helper to it
# (root:kestrune 0750) with cap_net_raw; purge removes the group it made.
install(TARGETS kestrune kestrune-cli kestrune-xlsread RUNTIME DESTINATION lib/kestrune)
# No one but root runs the helper before the post-install step hands it to the group.
install(TARGETS kestrune-capture RUNTIME DESTINATION lib/kestrune
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
install(DIRECTORY data/ DESTINATION lib/kestrune PATTERN ".gitkeep" EXCLUDE)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  foreach(program kestrune kestrune-cli)
    file(CREATE_LINK ../lib/kestrune/\${program}
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/\${program}\" SYMBOLIC)
  endforeach()")
install(FILES packaging/kestrune.desktop DESTINATION share/applications)
install(FILES packaging/org.kestrune.Kestrune.metainfo.xml DESTINATION share/metainfo)
install(FILES packaging/bash-completion/kestrune-cli DESTINATION share/bash-completion/completions)
# Wireshark reads Lua dissectors from its global plugin folder.
install(FILES tools/wireshark/kestrune.lua
  DESTINATION lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/plugins)

# The copyright file, the changelog and the manual pages, compressed as Debian
# wants them: gzip -n leaves no name or time stamp, so the package is the same
# from one build to the next.
set(kestrune_doc_dir ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${kestrune_doc_dir})
foreach(source changelog man/kestrune.1 man/kestrune-cli.1)
  get_filename_component(name ${source} NAME)
  if(name STREQUAL changelog)
    set(name changelog.Debian)
  endif()
  execute_process(COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/${source}
    OUTPUT_FILE ${kestrune_doc_dir}/${name}.gz COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/packaging/${source})
endforeach()
install(FILES packaging/copyright ${kestrune_doc_dir}/changelog.Debian.gz
  DESTINATION share/doc/kestrune)
# Overrides, each with its reason in the file.
install(FILES packaging/lintian/kestrune DESTINATION share/lintian/overrides)
install(FILES ${kestrune_doc_dir}/kestrune.1.gz ${kestrune_doc_dir}/kestrune-cli.1.gz
  DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Kestrune maintainers <maintainers@kestrune.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Presets optical network terminals and routers on a bench over raw Ethernet")
# The extended description; the synopsis is the summary above (CPack indents
# these lines and marks the empty one as a paragraph break).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kestrune presets many optical network terminals and routers of one maker at
a staging bench before they are deployed. It talks to them in raw Ethernet
frames, so the devices need no IP address: it discovers every device on the
segment and delivers to the ticked ones a configuration file rewritten per
device from a batch workbook, a logo picture or anti-theft settings, block
by block with acknowledgement and resend, many devices at once.

The package holds the window, kestrune-cli for scripts, and a Wireshark
dissector for the frames.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kestrune.org/")
set(CPACK_STRIP_FILES ON)
# A Debian revision of our own: the package is built from the project's
# release, with its own changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, passwd, adduser, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-calc")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tshark | wireshark")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst
  ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
