# The Debian package (scripts/package runs cpack -G DEB in a release tree): the program,
# its libraries in a folder of their own, the desktop entry and the icon in every size a
# desktop asks for. The App library carries the QML module and the assets inside it.
if(APPLE OR NOT UNIX)
  return()
endif()

set(YEMARO_APP_ID org.yemaro.Yemaro_2_5)
# scripts/package builds only what the package holds; cpack must not build the tools too.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(YEMARO_ICON_SVG ${PROJECT_SOURCE_DIR}/assets/icons/yemaro.svg)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/${YEMARO_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${YEMARO_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps RENAME ${YEMARO_APP_ID}.svg)

# Raster sizes for desktops and docks that do not draw SVG, made from the one drawing.
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(icons)
  foreach(size 16 24 32 48 64 128 256 512)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${YEMARO_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${YEMARO_ICON_SVG}
      DEPENDS ${YEMARO_ICON_SVG} VERBATIM)
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
    list(APPEND icons ${png})
  endforeach()
  add_custom_target(yemaro_icons ALL DEPENDS ${icons})
else()
  message(WARNING "rsvg-convert not found (scripts/setup installs it): the package gets the SVG icon only")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME yemaro)
set(CPACK_PACKAGE_VENDOR Yemaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Yemaro 2.5: sorteos de nidos y canastas en BNB Smart Chain")
set(CPACK_PACKAGE_DESCRIPTION "Juego de escritorio: paga la entrada a un nido, entra en una canasta de diez
plazas y sigue el sorteo del contrato hasta que declara un ganador. La billetera
queda en el llavero del sistema; nada pasa por servidores del juego.")
set(YEMARO_PACKAGE_MAINTAINER "Yemaro <yemaro@localhost>" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${YEMARO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries found by dpkg-shlibdeps, plus what is only loaded at run time: the QML modules
# the screens import, the platform plug-ins, Lottie for the animations, the emoji font of
# the texts, libsecret, which QtKeychain opens itself to reach the key ring, and Qt SQL's
# SQLite driver, a plug-in that keeps the local history cache.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, qml6-module-qt-labs-lottieqt, qt6-qpa-plugins, fonts-noto-color-emoji, libsecret-1-0, libqt6sql6-sqlite")
# A Secret Service provider keeps the wallet; desktops other than GNOME bring their own.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc | kwalletmanager")
include(CPack)
