# The staged quorvella Daskell install driven through castine-probe: one test per
# group of castine_probe_daskell.py, each on its own copies of the staged folder.
if(TARGET castine-probe AND TARGET tessiv_stage_daskell AND TARGET TessivOPLLEmu)
    foreach(group cache sound programs loads release polyphony failures cutlibrary repeat chunk opk pastroom)
        tessiv_script_test(castine_probe_daskell_${group} /usr/bin/python3
            ${CMAKE_CURRENT_LIST_DIR}/castine_probe_daskell.py ${group}
            $<TARGET_FILE:castine-probe> ${TESSIV_STAGE_DASKELL_DIR} ${CMAKE_SOURCE_DIR}/tools/wavcheck.py)
    endforeach()
    # Eighteen programs, or four broken products, each started on a fresh copy.
    set_tests_properties(castine_probe_daskell_programs castine_probe_daskell_failures PROPERTIES TIMEOUT 300)
endif()
