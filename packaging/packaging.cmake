# Installation and the Debian package. Two forms:
# - `cmake --install <build> --prefix <dir>` gives <dir>/brimla/, a directory of the
#   application's own (the executable, the update helper and the marker
#   .brimla-bundle) that self-update may replace as a whole;
# - `make package` (CPack) gives a .deb with the executable in /usr/bin, the
#   desktop entry, icons and metainfo; no marker, so updates stay with apt.

set(BRIMLA_APP_ID com.brimla.app)

# ---- the self-contained directory (default component set of `cmake --install`)
# A folder of its own under the prefix: the marker says "replace me", which must
# never land at a shared prefix such as /usr/local or ~/.local.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/.brimla-bundle CONTENT "${BRIMLA_APP_ID}\n")
install(TARGETS brimla brimla-update-helper RUNTIME DESTINATION brimla COMPONENT bundle)
install(FILES ${CMAKE_BINARY_DIR}/packaging/.brimla-bundle DESTINATION brimla COMPONENT bundle)

# ---- the system install inside the .deb (only CPack installs this component)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(BRIMLA_LOGO ${CMAKE_SOURCE_DIR}/ui/style/logo.svg)
set(BRIMLA_ICONS)
foreach(size 16 24 32 48 64 128 256 512)
  set(png ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}/${BRIMLA_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio --output ${png} ${BRIMLA_LOGO}
    DEPENDS ${BRIMLA_LOGO} VERBATIM)
  list(APPEND BRIMLA_ICONS ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps COMPONENT system EXCLUDE_FROM_ALL)
endforeach()
add_custom_target(brimla_icons ALL DEPENDS ${BRIMLA_ICONS})
install(FILES ${BRIMLA_LOGO} DESTINATION share/icons/hicolor/scalable/apps RENAME ${BRIMLA_APP_ID}.svg
  COMPONENT system EXCLUDE_FROM_ALL)

string(TIMESTAMP BRIMLA_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/${BRIMLA_APP_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/${BRIMLA_APP_ID}.metainfo.xml @ONLY)
install(TARGETS brimla RUNTIME DESTINATION bin COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${BRIMLA_APP_ID}.desktop DESTINATION share/applications
  COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${BRIMLA_APP_ID}.metainfo.xml DESTINATION share/metainfo
  COMPONENT system EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brimla)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Complete your personal quests")
set(CPACK_PACKAGE_CONTACT "Brimla <maintainers@brimla.app>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};system;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

brimla_window_test(package.deb tests/e2e/package/ "BRIMLA_BUILD_DIR=${CMAKE_BINARY_DIR}")
