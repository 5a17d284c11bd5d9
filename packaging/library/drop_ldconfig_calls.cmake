# Run by cpack after it made the packages: the library's package learns the
# dynamic linker of its library through dpkg's ldconfig trigger, so the
# maintainer scripts CPack writes to call ldconfig are taken out of it.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "/libruconv[0-9]+_[^/]*\\.deb$")
        continue()
    endif()
    set(dir "${deb}.tree")
    file(REMOVE_RECURSE "${dir}")
    execute_process(COMMAND dpkg-deb -R "${deb}" "${dir}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "dpkg-deb -R ${deb} failed")
    endif()
    file(REMOVE "${dir}/DEBIAN/postinst" "${dir}/DEBIAN/postrm")
    execute_process(COMMAND dpkg-deb --root-owner-group --build "${dir}" "${deb}"
                    OUTPUT_QUIET RESULT_VARIABLE failed)
    file(REMOVE_RECURSE "${dir}")
    if(failed)
        message(FATAL_ERROR "dpkg-deb --build ${deb} failed")
    endif()
endforeach()
