# A value the matrix gave a Voice destination is heard after the engine's suspend and resume.
if(TARGET castine-probe AND TARGET tessiv_stage_daskell AND TARGET TessivOPLLEmu)
    tessiv_script_test(daskell_voice_targets /usr/bin/python3
        ${CMAKE_CURRENT_LIST_DIR}/daskell_voice_targets.py
        $<TARGET_FILE:castine-probe> ${TESSIV_STAGE_DASKELL_DIR} ${CMAKE_SOURCE_DIR}
        ${CMAKE_SOURCE_DIR}/tools/wavcheck.py)
endif()
