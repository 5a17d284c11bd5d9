# Debian's build flags, as Debian builds its own packages: fortified C library
# calls, the stack protector, format checks, and full RELRO with immediate
# binding (hardening=+all, unless DEB_BUILD_MAINT_OPTIONS says otherwise).
# The build type still chooses the optimisation and the debugging information;
# the sanitizer and fuzz builds keep their own flags.
option(RUCONV_DEBIAN_BUILDFLAGS "Compile and link with the flags dpkg-buildflags gives" ON)
set(RUCONV_HARDENED OFF)
if(RUCONV_DEBIAN_BUILDFLAGS AND NOT RUCONV_SANITIZE AND NOT RUCONV_BUILD_FUZZERS)
    find_program(DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags)
endif()
if(DPKG_BUILDFLAGS_PROGRAM AND RUCONV_DEBIAN_BUILDFLAGS AND NOT RUCONV_SANITIZE AND NOT RUCONV_BUILD_FUZZERS)
    if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
        set(ruconv_maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
    else()
        set(ruconv_maint_options "hardening=+all")
    endif()
    set(ruconv_debian_flags "")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${ruconv_maint_options}"
                    ${DPKG_BUILDFLAGS_PROGRAM} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed; configure with -DRUCONV_DEBIAN_BUILDFLAGS=OFF")
        endif()
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^-(O[0-9sgz]?|g[0-9]?)$")
        if(kind STREQUAL "LDFLAGS")
            add_link_options(${flags})
        else()
            foreach(flag ${flags})
                # The C library's fortified calls need the optimiser; a Debug
                # build would only warn about it.
                if(flag MATCHES "^-D_FORTIFY_SOURCE")
                    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
                else()
                    add_compile_options(${flag})
                endif()
            endforeach()
        endif()
        list(APPEND ruconv_debian_flags ${flags})
    endforeach()
    set(RUCONV_HARDENED ON)
    list(JOIN ruconv_debian_flags " " ruconv_debian_flags)
    message(STATUS "Debian's build flags (${ruconv_maint_options}): ${ruconv_debian_flags}")
endif()
