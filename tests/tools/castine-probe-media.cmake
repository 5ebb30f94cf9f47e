# Chip-music files imported into the staged quorvella Daskell through castine-probe.
if(TARGET castine-probe AND TARGET tessiv_stage_daskell AND TARGET TessivOPLLEmu)
    foreach(group tune containers silent archives clocks)
        tessiv_script_test(castine_probe_media_${group} /usr/bin/python3
            ${CMAKE_CURRENT_LIST_DIR}/castine_probe_media.py ${group}
            $<TARGET_FILE:castine-probe> ${TESSIV_STAGE_DASKELL_DIR} ${CMAKE_SOURCE_DIR}/tools/wavcheck.py
            ${CMAKE_SOURCE_DIR}/tools/chipmusic.py)
    endforeach()
endif()
