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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Kestrune developers <kestrune@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Presets optical network terminals and routers on a bench over raw Ethernet")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, passwd, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-calc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst
  ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
