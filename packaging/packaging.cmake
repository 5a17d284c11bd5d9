# Install rules for a Linux desktop (program, menu entry, icons, AppStream
# metainfo) and the Debian package built by CPack:
#     cmake --install <build> [--prefix /usr/local]
#     cd <build> && cpack -G DEB
include(GNUInstallDirs)

set(RUCONV_APP_ID "org.example.ruconv")
set(RUCONV_HOMEPAGE "https://example.org/ruconv" CACHE STRING "The project's home page")
# Where the repository's files are published; the metainfo's screenshots are
# files of the repository (assets/screenshot*.png), referred to under this address.
set(RUCONV_FILES_URL "${RUCONV_HOMEPAGE}/raw/main" CACHE STRING
    "Address under which the repository's files are served")
set(RUCONV_PROJECT_LICENSE "MIT" CACHE STRING
    "SPDX expression of the project's licence, for the AppStream metainfo")
set(RUCONV_RELEASE_DATE "2026-12-22")
set(RUCONV_PACKAGE_CONTACT "ruconv developers <ruconv@example.org>")

# Debian keeps the licence as the package's copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# And the changes, compressed, as changelog.gz: the package is native, its
# version has no Debian revision. Its first entry is this version.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog ruconv_changelog_top LIMIT_COUNT 1)
if(NOT ruconv_changelog_top MATCHES "^ruconv \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog starts with '${ruconv_changelog_top}', not version ${PROJECT_VERSION}")
endif()
find_program(GZIP_PROGRAM gzip REQUIRED)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog VERBATIM)
add_custom_target(ruconv-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(TARGET ruconv)
    install(TARGETS ruconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

    # The menu entry, and the entry that offers the program for text files.
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/${RUCONV_APP_ID}.desktop
                  ${CMAKE_CURRENT_LIST_DIR}/zz-${RUCONV_APP_ID}.open-with.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

    foreach(size 16 32 48 64 128 256)
        install(FILES ${PROJECT_SOURCE_DIR}/assets/icon-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME ${RUCONV_APP_ID}.png)
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/assets/icon.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME ${RUCONV_APP_ID}.svg)

    set(RUCONV_METAINFO_BINARIES "    <binary>ruconv</binary>")
    if(TARGET ruconv-cli)
        string(APPEND RUCONV_METAINFO_BINARIES "\n    <binary>ruconv-cli</binary>")
    endif()
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${RUCONV_APP_ID}.metainfo.xml.in
                   ${PROJECT_BINARY_DIR}/packaging/${RUCONV_APP_ID}.metainfo.xml @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/${RUCONV_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "ruconv")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "ruconv developers")
set(CPACK_PACKAGE_CONTACT "${RUCONV_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${RUCONV_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Cyrillic text recoder: KOI8-R, Windows-1251, DOS-866, UTF-8")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Recodes Russian text between the 8-bit Cyrillic code pages KOI8-R,\n"
    "Windows-1251 and DOS-866 and UTF-8.\n"
    "\n"
    "ruconv is a small desktop utility that recodes a file between the three\n"
    "code pages in all six directions. Only the Cyrillic letters move between\n"
    "the pages; the output always has the input's length.\n"
    "\n"
    "ruconv-cli, on the command line and with iconv's options, converts to and\n"
    "from UTF-8 every character both sets have, tells which character set a\n"
    "file is in, repairs text that went through the wrong code page (UTF-8\n"
    "read as Windows-1251, and the like), and recodes a whole folder at once,\n"
    "in place or beside each file, one file on each core.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RUCONV_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The shared libraries' packages come from dpkg-shlibdeps; the fonts give
# metric-compatible faces for the ones the window asks for by name (Arial,
# Times New Roman, Courier New), so its texts fit the places drawn for them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")

# The library and its headers are not the program's package.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
