# The Debian package (scripts/package): tivor-launcher and tivor-tool in /usr/bin, the desktop entry,
# the program icon in the hicolor theme at the size the skin draws it, and the AppStream metainfo.
# cpack reuses the built programs: installing does not build the whole tree first.
if(NOT TARGET tivor-launcher OR NOT TARGET tivor-tool)
  return()
endif()

include(GNUInstallDirs)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(TIVOR_PACKAGE_VERSION "1.0.0" CACHE STRING "Version of the Debian package")
string(TIMESTAMP TIVOR_PACKAGE_DATE "%Y-%m-%d" UTC) # honours SOURCE_DATE_EPOCH
set(TIVOR_APP_ID org.tivor.launcher)

install(TARGETS tivor-launcher tivor-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${TIVOR_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_SOURCE_DIR}/packaging/${TIVOR_APP_ID}.metainfo.xml
  ${CMAKE_BINARY_DIR}/packaging/${TIVOR_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${TIVOR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The program icon is the embedded "icon101.png"; its folder in the theme is named by the size in
# its PNG header.
set(icon ${CMAKE_SOURCE_DIR}/resources/icon101.png)
file(READ ${icon} header OFFSET 16 LIMIT 8 HEX)
string(SUBSTRING "${header}" 0 8 width_hex)
string(SUBSTRING "${header}" 8 8 height_hex)
math(EXPR icon_width "0x${width_hex}")
math(EXPR icon_height "0x${height_hex}")
install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${icon_width}x${icon_height}/apps
  RENAME tivor-launcher.png)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tivor-launcher)
set(CPACK_PACKAGE_VERSION ${TIVOR_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "Tivor")
set(CPACK_PACKAGE_CONTACT "Tivor operators <operators@tivor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher (micro client) of a 3D web game")
set(CPACK_PACKAGE_DESCRIPTION
  "The launcher takes the player from the game operator's login and server pages to the game: it shows\n"
  "the operator's pages in skinned windows (WebKitGTK), loads and runs the game, keeps the game's cache\n"
  "files and updates itself. tivor-tool is the operator's command-line tool for digests, signatures\n"
  "and the game's archives.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Every library the programs link, the browser and opener of links (xdg-utils), the elevation of
# installers (pkexec) and the font that draws the skin's Chinese captions.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6, libstdc++6, libgcc-s1, libglib2.0-0, libgtk-3-0, libpango-1.0-0, libpangocairo-1.0-0, libcairo2, libx11-6, libgdk-pixbuf-2.0-0, "
  "libwebkit2gtk-4.1-0, libjavascriptcoregtk-4.1-0, libsoup-3.0-0, libcurl4, libluajit-5.1-2, "
  "libayatana-appindicator3-1, libkeybinder-3.0-0, libpcre2-16-0, liblzma5, zlib1g, libssl3, "
  "xdg-utils, pkexec, fonts-wqy-zenhei")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
include(CPack)
