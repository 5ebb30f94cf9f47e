# What a Linux desktop and a package manager expect of the install, beside the system
# folder that cmake/TessivStage.cmake lays out:
#   - the standalone under a name of its own in bin/ (the build tree keeps "standalone"),
#   - a desktop entry and a scalable hicolor icon, so application menus list it,
#   - stripped binaries unless TESSIV_INSTALL_STRIP is off (the build keeps its line
#     tables for crash reports; an installed copy needs none),
#   - `cpack -G DEB` in the build tree makes a .deb of exactly what the install writes.
# Included last from the top CMakeLists.txt.

set(TESSIV_PROGRAM_NAME "quorvella-daskell")
set(TESSIV_PRODUCT_TITLE "quorvella Daskell")
option(TESSIV_INSTALL_STRIP "Strip the installed engine, plug-ins, modules and program" ON)

set(_desktop_src ${CMAKE_SOURCE_DIR}/hosts/standalone/desktop)
if(TARGET standalone)
    install(PROGRAMS $<TARGET_FILE:standalone> DESTINATION bin RENAME ${TESSIV_PROGRAM_NAME})
    install(FILES ${_desktop_src}/${TESSIV_PROGRAM_NAME}.desktop DESTINATION share/applications)
    install(FILES ${_desktop_src}/${TESSIV_PROGRAM_NAME}.svg DESTINATION share/icons/hicolor/scalable/apps)
endif()

# Every binary the install wrote, as it lies below DESTDIR. The system folder is not
# below the prefix (see TessivStage.cmake). The CLAP module's rule is deferred to the
# end of the top folder (hosts/clap), so this one is deferred behind it.
function(_tessiv_install_strip)
    set(_strip_files
        "\${CMAKE_INSTALL_PREFIX}/bin/${TESSIV_PROGRAM_NAME}"
        "\${CMAKE_INSTALL_PREFIX}/lib/clap/quorvella-Daskell.clap"
        "\${CMAKE_INSTALL_PREFIX}/lib/vst3/quorvella-Daskell.vst3/Contents/x86_64-linux/quorvella-Daskell.so"
        "${TESSIV_SYSTEM_FOLDER}/libCastine.so"
        "${TESSIV_SYSTEM_FOLDER}/tessiv-svg-draw")
    foreach(_plugin TessivOPLLEmu Beatecho Hallmere Impulsar)
        list(APPEND _strip_files "${TESSIV_SYSTEM_FOLDER}/Plugins/${_plugin}.so")
    endforeach()
    install(CODE "
        foreach(file ${_strip_files})
            set(file \"\$ENV{DESTDIR}\${file}\")
            if(EXISTS \"\${file}\" AND NOT IS_SYMLINK \"\${file}\")
                execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${file}\" RESULT_VARIABLE result)
                if(NOT result EQUAL 0)
                    message(FATAL_ERROR \"Stripping \${file} failed\")
                endif()
            endif()
        endforeach()")
endfunction()
if(TESSIV_INSTALL_STRIP AND CMAKE_STRIP)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _tessiv_install_strip)
endif()

# The package: the prefix /usr, the system folder at its absolute place. The install
# rules write below DESTDIR, which CPack points at its staging folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TESSIV_PROGRAM_NAME})
set(CPACK_PACKAGE_VENDOR "Tessiv")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "FM chip synthesizer and SFZ player (CLAP, VST3 and standalone)")
set(CPACK_PACKAGE_DESCRIPTION
    "The ${TESSIV_PRODUCT_TITLE} instrument: an FM chip synthesizer and an SFZ sampler streamed from disk, with its own editor, as a CLAP module, a VST3 module and a GTK standalone program.")
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tessiv <packages@tessiv.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time by name, so dpkg-shlibdeps cannot see it; the file dialogs run zenity.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsndfile1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES OFF)
include(CPack)
