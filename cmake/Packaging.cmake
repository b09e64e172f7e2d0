# The Debian package (scripts/package), wholly the operator's brand: <brand>-launcher and
# <brand>-tool in /usr/bin with their manual pages, the desktop entry, the program icon at every
# hicolor size, the AppStream metainfo, the copyright file and the changelog. Two brands' packages
# share no file, so they install side by side. cpack reuses the built programs: installing does not
# build the whole tree first.
if(NOT TARGET tivor-launcher OR NOT TARGET tivor-tool)
  return()
endif()

include(GNUInstallDirs)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(TIVOR_PACKAGE_VERSION "1.0.0" CACHE STRING "Version of the Debian package")
set(TIVOR_BRAND_TITLE "Tivor Launcher" CACHE STRING "The menu entry's and the metainfo's name")
set(TIVOR_PACKAGE_VENDOR "Tivor" CACHE STRING "Who makes the package (copyright holder)")
set(TIVOR_PACKAGE_CONTACT "Tivor operators <operators@tivor.invalid>" CACHE STRING "Maintainer of the package")
string(TIMESTAMP TIVOR_PACKAGE_DATE "%Y-%m-%d" UTC) # honours SOURCE_DATE_EPOCH
string(TIMESTAMP TIVOR_COPYRIGHT_YEAR "%Y" UTC)
string(TIMESTAMP TIVOR_PACKAGE_CHANGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(TIVOR_PACKAGE_NAME ${TIVOR_BRAND}-launcher)
set(TIVOR_LAUNCHER_NAME ${TIVOR_BRAND}-launcher)
set(TIVOR_TOOL_NAME ${TIVOR_BRAND}-tool)
set(TIVOR_APP_ID org.${TIVOR_BRAND}.launcher)
set(package_files ${CMAKE_BINARY_DIR}/packaging)
set(doc ${CMAKE_INSTALL_DATADIR}/doc/${TIVOR_PACKAGE_NAME})

# The programs under the brand's names, stripped as Debian ships them.
install(PROGRAMS $<TARGET_FILE:tivor-launcher> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${TIVOR_LAUNCHER_NAME})
install(PROGRAMS $<TARGET_FILE:tivor-tool> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${TIVOR_TOOL_NAME})
install(CODE "
  foreach(program ${TIVOR_LAUNCHER_NAME} ${TIVOR_TOOL_NAME})
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note --strip-unneeded
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\" RESULT_VARIABLE stripped)
    if(NOT stripped EQUAL 0)
      message(FATAL_ERROR \"cannot strip \${program}\")
    endif()
  endforeach()")

configure_file(${CMAKE_SOURCE_DIR}/packaging/launcher.desktop.in ${package_files}/${TIVOR_APP_ID}.desktop @ONLY)
install(FILES ${package_files}/${TIVOR_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_SOURCE_DIR}/packaging/launcher.metainfo.xml.in ${package_files}/${TIVOR_APP_ID}.metainfo.xml @ONLY)
install(FILES ${package_files}/${TIVOR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${package_files}/copyright @ONLY)
install(FILES ${package_files}/copyright DESTINATION ${doc})
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${package_files}/changelog @ONLY)

# Made by the build (target tivor-package-files): the compressed changelog, the icon at each
# hicolor size from the embedded "icon101.png" of whatever size, and manual pages from --help.
find_program(GZIP_PROGRAM gzip REQUIRED)
find_program(HELP2MAN_PROGRAM help2man)
set(made ${package_files}/changelog.gz)
add_custom_command(OUTPUT ${package_files}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${package_files}/changelog > ${package_files}/changelog.gz
  DEPENDS ${package_files}/changelog VERBATIM)
install(FILES ${package_files}/changelog.gz DESTINATION ${doc})

add_executable(tivor-icon-sizes ${CMAKE_SOURCE_DIR}/tools/icon-sizes/IconSizes.cpp)
target_link_libraries(tivor-icon-sizes PRIVATE PkgConfig::GTK3)
set(icon ${CMAKE_SOURCE_DIR}/resources/icon101.png)
add_custom_command(OUTPUT ${package_files}/icons/stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_files}/icons
  COMMAND tivor-icon-sizes ${icon} ${package_files}/icons/hicolor ${TIVOR_LAUNCHER_NAME}
  COMMAND ${CMAKE_COMMAND} -E touch ${package_files}/icons/stamp
  DEPENDS tivor-icon-sizes ${icon} VERBATIM)
list(APPEND made ${package_files}/icons/stamp)
install(DIRECTORY ${package_files}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

if(HELP2MAN_PROGRAM)
  foreach(pair "tivor-launcher|${TIVOR_LAUNCHER_NAME}|launcher (micro client) of a 3D web game"
                "tivor-tool|${TIVOR_TOOL_NAME}|the game operator's tool for digests, signatures and archives")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 target)
    list(GET pair 1 name)
    list(GET pair 2 summary)
    set(page ${package_files}/man/${name}.1)
    # help2man names the page after the program it runs: a copy under the installed name.
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${package_files}/man/bin
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${package_files}/man/bin/${name}
      COMMAND ${CMAKE_COMMAND} -E env TIVOR_PLATFORM=headless
        ${HELP2MAN_PROGRAM} --no-info --no-discard-stderr --version-string=${TIVOR_PACKAGE_VERSION}
        --name=${summary} --output=${page} ${package_files}/man/bin/${name}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${package_files}/man/bin/${name}
      COMMAND ${GZIP_PROGRAM} -9nf ${page}
      DEPENDS ${target} VERBATIM)
    list(APPEND made ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(WARNING "help2man is missing (scripts/install-deps): the package has no manual pages")
endif()
add_custom_target(tivor-package-files ALL DEPENDS ${made})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TIVOR_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${TIVOR_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR ${TIVOR_PACKAGE_VENDOR})
set(CPACK_PACKAGE_CONTACT ${TIVOR_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher (micro client) of a 3D web game")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
  "The launcher takes the player from the game operator's login and server\n"
  "pages to the game: it shows the operator's pages in skinned windows\n"
  "(WebKitGTK), loads and runs the game and keeps the game's cache files;\n"
  "installed from this package it is updated by the package.\n"
  "${TIVOR_TOOL_NAME} is the operator's command-line tool for\n"
  "digests, signatures and the game's archives.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries the programs link, with the versions they need, come from dpkg-shlibdeps; beside
# them the browser and opener of links (xdg-utils), the elevation of installers (pkexec) and the
# font that draws the skin's Chinese captions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, pkexec, fonts-wqy-zenhei")
# The browser module travels inside the launcher, where dpkg-shlibdeps does not look: its libraries
# (WebKitGTK) are found when it is built and added when the package is made.
if(TARGET tivor-webkit)
  set(module_depends ${CMAKE_BINARY_DIR}/module/depends.txt)
  add_custom_command(OUTPUT ${module_depends}
    COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:tivor-webkit> -DOUTPUT=${module_depends}
      -DWORK=${CMAKE_BINARY_DIR}/module/shlibdeps -P ${CMAKE_SOURCE_DIR}/cmake/ModuleDepends.cmake
    DEPENDS tivor-webkit ${CMAKE_SOURCE_DIR}/cmake/ModuleDepends.cmake
    COMMENT "Finding the browser module's packages"
    VERBATIM)
  add_custom_target(tivor-module-depends ALL DEPENDS ${module_depends})
  file(WRITE ${package_files}/CPackProject.cmake
    "file(READ \"${module_depends}\" module_depends)\n"
    "set(CPACK_DEBIAN_PACKAGE_DEPENDS \"\${module_depends}, \${CPACK_DEBIAN_PACKAGE_DEPENDS}\")\n")
  set(CPACK_PROJECT_CONFIG_FILE ${package_files}/CPackProject.cmake)
else()
  string(PREPEND CPACK_DEBIAN_PACKAGE_DEPENDS "libwebkit2gtk-4.1-0, ")
endif()
include(CPack)
