# Read by cpack for each generator: the tarball packs the installable folder,
# the Debian package its own layout under /usr.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_VELMORA_BUILD_DIR};Velmora;deb;/")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_VELMORA_BUILD_DIR};Velmora;folder;/")
endif()
