# Installation and the Debian package: the kiln program, its default settings (for reading and
# editing; the program carries the same defaults built in), the sample content for `kiln pack`
# and `kiln serve`, the license and the changelog.
#   cmake --install build --prefix DIR     installs them under DIR
#   cd build && cpack -G DEB               makes kiln_<version>_<arch>.deb (installs under /usr)

include(GNUInstallDirs)

set(KILN_DATA_DIR "${CMAKE_INSTALL_DATADIR}/kiln")
install(FILES "${PROJECT_SOURCE_DIR}/config/kiln-settings.json" DESTINATION "${KILN_DATA_DIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/examples/content" DESTINATION "${KILN_DATA_DIR}/examples")
install(FILES "${PROJECT_SOURCE_DIR}/examples/serve.json" DESTINATION "${KILN_DATA_DIR}/examples")
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
              "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/kiln")

set(KILN_PACKAGE_MAINTAINER "the Kiln authors <kiln@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME kiln)
set(CPACK_PACKAGE_VENDOR "the Kiln authors")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Runtime host for a Lua slots game, with content tools")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Kiln downloads and verifies the game's Lua scripts and asset packages (hot update),\n"
       "runs them in a Lua VM and talks to the game server over a framed TCP protocol. The\n"
       "kiln program also runs scripts (kiln lua), packs and serves content releases (kiln\n"
       "pack, kiln serve) and simulates a game server (kiln gameserver).")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KILN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The run-time dependencies come from the shared libraries the program links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
