# Installing the program as a desktop application, and its Debian package.
#
#   cmake --install build [--prefix DIR]   the program, desktop entry, icons,
#                                          AppStream metadata and man page
#   scripts/package                        the .deb (CPack)
#
# The icons (drawn by the program's own artwork code) and the man page
# (help2man over `vantor --help`) are made at build time by running programs
# just built; a sanitizer build leaves them out (its programs report Qt's
# unfreed memory at exit), so it installs only the program and the texts.
include(GNUInstallDirs)

set(VANTOR_APP_ID io.github.tessaryn.vantor)
set(VANTOR_DESKTOP_DIR ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS vantor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VANTOR_DESKTOP_DIR}/${VANTOR_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VANTOR_DESKTOP_DIR}/${VANTOR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

if(NOT VANTOR_SANITIZE)
  find_package(Qt6 REQUIRED COMPONENTS Svg)
  add_executable(vantor-icons ${VANTOR_DESKTOP_DIR}/IconExport.cpp)
  target_link_libraries(vantor-icons PRIVATE vantorlib Qt6::Svg)

  set(VANTOR_ICON_SIZES 16 22 24 32 48 64 128 256)
  set(VANTOR_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
  set(VANTOR_ICONS ${VANTOR_ICON_DIR}/scalable/apps/${VANTOR_APP_ID}.svg)
  foreach(size IN LISTS VANTOR_ICON_SIZES)
    list(APPEND VANTOR_ICONS ${VANTOR_ICON_DIR}/${size}x${size}/apps/${VANTOR_APP_ID}.png)
  endforeach()
  add_custom_command(OUTPUT ${VANTOR_ICONS}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:vantor-icons> ${VANTOR_ICON_DIR} ${VANTOR_APP_ID}
    DEPENDS vantor-icons
    COMMENT "Drawing the application icon for the icon theme")

  find_program(HELP2MAN help2man REQUIRED)
  set(VANTOR_MAN ${CMAKE_BINARY_DIR}/man/vantor.1)
  add_custom_command(OUTPUT ${VANTOR_MAN}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
            "--name=oscilloscope and spectrum viewer for the sound card"
            --output=${VANTOR_MAN} $<TARGET_FILE:vantor>
    COMMAND gzip -9nf ${VANTOR_MAN}
    DEPENDS vantor
    COMMENT "Writing the man page from vantor --help")

  add_custom_target(vantor-desktop-files ALL DEPENDS ${VANTOR_ICONS} ${VANTOR_MAN}.gz)
  install(DIRECTORY ${VANTOR_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${VANTOR_MAN}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The Debian package: what `cmake --install` puts, under /usr; the libraries
# it needs found by dpkg-shlibdeps, plus the fonts the form is drawn with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantor)
set(CPACK_PACKAGE_VENDOR Tessaryn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "oscilloscope and spectrum viewer for the sound card")
set(CPACK_PACKAGE_DESCRIPTION "Vantor records the sound card's input, plays every block straight back
and shows the newest stretch of the signal as a triggered waveform and a
512-point amplitude spectrum, with ranges, delay and measurement cursors
on both. It prints both panes on one page, reads and writes WAV files and
runs scripted from the command line. It talks to PipeWire or PulseAudio.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tessaryn <https://github.com/tessaryn/vantor>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/tessaryn/vantor)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio")
include(CPack)
