# Read by CPack once for each generator: the tarball is the program folder
# alone, to unpack anywhere; the Debian package puts that folder under
# /opt/velisca and adds what a system-wide install has: `velisca` on the PATH,
# the menu entry and its icon, and the mark of the package manager's folder.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "@VELISCA_CARTELLA_DEB@")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified sistema)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
endif()
