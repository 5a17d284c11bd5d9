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

# The packages, by the install component each holds: the programs, the
# library, what building against it needs, and the Python module.
set(RUCONV_LIBRARY_PACKAGE "libruconv${PROJECT_VERSION_MAJOR}")
set(RUCONV_PACKAGES "programs=ruconv" "library=${RUCONV_LIBRARY_PACKAGE}" "dev=libruconv-dev")
if(TARGET ruconv_python)
    list(APPEND RUCONV_PACKAGES "python=python3-ruconv")
endif()

# The changes, compressed, as changelog.gz: the package is native, its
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

# Debian keeps the licence as each package's copyright file, beside its changelog.
foreach(entry ${RUCONV_PACKAGES})
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 component)
    list(GET entry 1 package)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
            RENAME copyright COMPONENT ${component})
    install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
            COMPONENT ${component})
endforeach()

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
# Each package has a synopsis of its own (the first line); CPack would put
# one summary in front of every package's description, unless the summary is
# its own default, which it leaves out.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
string(CONCAT CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "Cyrillic text recoder: KOI8-R, Windows-1251, DOS-866, UTF-8\n"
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
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "Cyrillic text recoding library: conversion, detection, repair\n"
    "libruconv converts Russian and other Cyrillic text between character sets\n"
    "(KOI8-R, Windows-1251, DOS-866, UTF-8 and more), fed in pieces, with the\n"
    "place of every failure; tells which character set a text is in, or which\n"
    "wrong decodings it went through; repairs such text; and recodes files\n"
    "safely, the output taking its name only once complete.\n"
    "\n"
    "This package holds the shared library.")
string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION
    "Cyrillic text recoding library: development files\n"
    "libruconv converts Russian and other Cyrillic text between character sets,\n"
    "tells which character set a text is in and repairs text that went through\n"
    "wrong decodings.\n"
    "\n"
    "This package holds the C and C++ headers, the pkg-config file and the\n"
    "CMake package (find_package(ruconv), target ruconv::ruconv).")
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Cyrillic text recoding library: Python 3 module\n"
    "libruconv converts Russian and other Cyrillic text between character sets,\n"
    "tells which character set a text is in and repairs text that went through\n"
    "wrong decodings.\n"
    "\n"
    "This package holds the module ruconv for Python 3: convert, detect,\n"
    "repair and recode, in memory and file to file, with type stubs.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RUCONV_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SOURCE "ruconv")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL "")
foreach(entry ${RUCONV_PACKAGES})
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 component)
    list(GET entry 1 package)
    list(APPEND CPACK_COMPONENTS_ALL ${component})
    string(TOUPPER ${component} component)
    set(CPACK_DEBIAN_${component}_PACKAGE_NAME ${package})
endforeach()
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION "python")
# The shared libraries' packages come from dpkg-shlibdeps; the fonts give
# metric-compatible faces for the ones the window asks for by name (Arial,
# Times New Roman, Courier New), so its texts fit the places drawn for them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window links libruconv: dpkg-shlibdeps finds it in the build and knows
# no package for it, so the library's package of this same version is named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/recode)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "fonts-liberation, ${RUCONV_LIBRARY_PACKAGE} (= ${PROJECT_VERSION})")
# The library says which versions of it a program built now may run on (of
# the packages only it has a shared object with a SONAME), and the dynamic
# linker learns of it through dpkg's ldconfig trigger, in place of the
# ldconfig calls CPack would write into scripts of its own.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/library/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/library/drop_ldconfig_calls.cmake)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${RUCONV_LIBRARY_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
# dpkg-shlibdeps knows no package for a library of this same build, so the
# module's are named here: the library, and the Python it is built for.
if(TARGET ruconv_python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "${RUCONV_LIBRARY_PACKAGE} (= ${PROJECT_VERSION}), libc6 (>= 2.32), libgcc-s1 (>= 3.0), libstdc++6 (>= 11), ${RUCONV_PYTHON_DEPENDS}")
endif()

include(CPack)
