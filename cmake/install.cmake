# Install layout and the Debian package. Programs go to bin/, their data files to
# share/korvane-viewer/ (the programs look there when the files are not beside them), and the
# desktop integration (entry, icons, AppStream metainfo) where the desktop looks for it.
include(GNUInstallDirs)
set(KV_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/korvane-viewer)

install(TARGETS korvane-viewer korvane-probe korvane-repair korvane-export RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KV_BIN_DIR}/ResStorage.dat ${KV_BIN_DIR}/KorvaneViewerRes.dat
        DESTINATION ${KV_INSTALL_DATADIR})

install(FILES ${PROJECT_SOURCE_DIR}/resources/org.korvane.Viewer.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${PROJECT_SOURCE_DIR}/resources/org.korvane.Viewer.metainfo.xml
               ${CMAKE_BINARY_DIR}/org.korvane.Viewer.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/org.korvane.Viewer.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${KV_PROGRAM_IMAGES_DIR}/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME korvane-viewer.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane-viewer)
set(CPACK_PACKAGE_VENDOR "Korvane Viewer developers")
set(CPACK_PACKAGE_CONTACT "Korvane Viewer developers <dev@korvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dash camera recording viewer")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Lists the recordings of a two-channel car dash camera card by date, time and\nkind and plays the front and rear channels side by side in step with sound,\nwith the GPS track on a map, the G-sensor curves and the speed.")
# What the binaries load at run time rather than link: the window system plugins and the
# offline tile database driver. The map page's browser process comes with the web engine's
# computed dependency (libqt6webenginecore6-bin), so it is not named twice.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
