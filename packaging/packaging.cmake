# Installation and the Debian package. Included from the top CMakeLists.txt after the targets.
#
#   cmake --install build --prefix /usr        the program, its desktop entry, metainfo and icons
#   cd build && cpack -G DEB                   tunelark_VERSION_ARCH.deb
#
# The installed player finds its readme and the installed-copy marker under ../share beside its
# bin folder; a portable copy keeps them beside itself.

include(GNUInstallDirs)

# The desktop entry's MimeType line comes from the one extension table of the program.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/platform/file_types_table.inc TL_EXTENSION_ROWS REGEX "^TL_EXTENSION\\(")
set(TL_MIME_TYPES "")
set(TL_MIME_SEEN "")
foreach(row ${TL_EXTENSION_ROWS})
  string(REGEX MATCHALL "\"[a-z0-9.+-]+/[a-zA-Z0-9.+-]+\"" types "${row}")
  foreach(type ${types})
    string(REPLACE "\"" "" type ${type})
    list(FIND TL_MIME_SEEN ${type} seen)
    if(seen EQUAL -1)
      list(APPEND TL_MIME_SEEN ${type})
      string(APPEND TL_MIME_TYPES "${type}" ";")
    endif()
  endforeach()
endforeach()

string(TIMESTAMP TL_RELEASE_DATE "%Y-%m-%d" UTC)   # SOURCE_DATE_EPOCH, when set, makes it reproducible
configure_file(${PROJECT_SOURCE_DIR}/packaging/tunelark.desktop.in ${CMAKE_BINARY_DIR}/packaging/tunelark.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/tunelark.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/tunelark.metainfo.xml @ONLY)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/installed.txt
     "This copy of Tunelark is installed: its settings live in the user's configuration folder.\n")

if(TUNELARK_BUILD_GUI)
  install(TARGETS tunelark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS tunelark-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/packaging/tunelark.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/packaging/tunelark.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/tunelark.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 256)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/tunelark-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tunelark.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/readme.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tunelark)
install(FILES ${CMAKE_BINARY_DIR}/packaging/installed.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/tunelark)

# ---- the Debian package -------------------------------------------------------------------
set(CPACK_PACKAGE_NAME tunelark)
set(CPACK_PACKAGE_VENDOR "Tunelark")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keyboard-driven media player that speaks every action")
set(CPACK_PACKAGE_DESCRIPTION
    "A media player for blind and visually impaired people: every action answers with a short
spoken message through the screen reader. Plays local files, playlists and internet radio, with
tempo and pitch change, global hotkeys, the media keys and MPRIS.")
set(CPACK_PACKAGE_CONTACT "Tunelark developers <tunelark@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Runtime libraries from what the programs link (dpkg-shlibdeps), and those loaded at run time
# (SDL2 for sound devices, FluidSynth for MIDI files); xdg-utils sets the file types.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, libsdl2-2.0-0, libfluidsynth3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "speech-dispatcher, yt-dlp, timgm6mb-soundfont | fluid-soundfont-gm")
set(CPACK_GENERATOR DEB)
include(CPack)
