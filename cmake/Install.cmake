# What `cmake --install` puts where, and the Debian package built from it.
#
#   bin/Reader
#   share/applications/io.github.linereader.Reader.desktop
#   share/metainfo/io.github.linereader.Reader.metainfo.xml
#   share/icons/hicolor/<size>x<size>/apps/io.github.linereader.Reader.png  (16 24 32 48 256)
#   share/icons/hicolor/scalable/apps/io.github.linereader.Reader.svg
#   share/man/man1/Reader.1.gz
#   share/doc/reader/changelog.gz, share/doc/reader/copyright
include(GNUInstallDirs)

set(READER_APP_ID io.github.linereader.Reader)
set(READER_ICON_SIZES 16 24 32 48 256)

if(TARGET Reader)
  install(TARGETS Reader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/${READER_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${READER_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page carries the project's version, and like the changelog it is
# installed compressed the way Debian wants it: gzip -9 with no name or time
# stamp inside, so that two builds give the same bytes.
find_program(READER_GZIP gzip REQUIRED)
set(READER_MANUAL ${CMAKE_CURRENT_BINARY_DIR}/Reader.1)
configure_file(${PROJECT_SOURCE_DIR}/docs/Reader.1.in ${READER_MANUAL} @ONLY)
set(reader_doc_dir ${CMAKE_CURRENT_BINARY_DIR}/doc)
# The tests read the page as it is installed.
set(READER_MANUAL_GZ ${reader_doc_dir}/Reader.1.gz)
add_custom_command(
  OUTPUT ${reader_doc_dir}/Reader.1.gz ${reader_doc_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${reader_doc_dir}
  COMMAND ${READER_GZIP} -9nc ${READER_MANUAL} > ${reader_doc_dir}/Reader.1.gz
  COMMAND ${READER_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${reader_doc_dir}/changelog.gz
  DEPENDS ${READER_MANUAL} ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the manual page and the changelog")
add_custom_target(reader_doc_files ALL DEPENDS ${reader_doc_dir}/Reader.1.gz ${reader_doc_dir}/changelog.gz)
install(FILES ${reader_doc_dir}/Reader.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The package's documents folder is named after the package, not the project.
install(FILES ${reader_doc_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/reader)

foreach(size ${READER_ICON_SIZES})
  if(size EQUAL 32)
    set(image ${READER_ICON_DIR}/MAINICON.png)
  else()
    set(image ${READER_ICON_DIR}/icon-${size}.png)
  endif()
  install(FILES ${image} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${READER_APP_ID}.png)
endforeach()
install(FILES ${READER_ICON_DIR}/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${READER_APP_ID}.svg)

# The Debian package: packaging/build-deb makes a release build and runs
# `cpack -G DEB` in it.
set(CPACK_PACKAGE_NAME reader)
set(CPACK_PACKAGE_VENDOR "The Reader developers")
set(CPACK_PACKAGE_CONTACT "The Reader developers <linereader@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reads text files line by line")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The built-in poems and most files worth reading with it are Chinese.
# Qt's translations put the file dialog and the message boxes in the user's
# language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
# The package's long description; CPack puts the summary above it.
set(CPACK_PACKAGE_DESCRIPTION
    "Reader is a small desktop program that shows a text file as a list of lines
and steps through it one line at a time with Next and Previous, the status
line showing the position. Files are read as 8-bit text in the GBK code page
(936), without conversion, and can be shown in GB18030, UTF-8 or Big5 instead.
The list's context menu copies a line, finds a text, goes to a line by its
number and reads the file again (Ctrl+C, Ctrl+F, F3, Ctrl+G, F5). It opens
with a collection of ten short poems in Simplified Chinese.")
include(CPack)
