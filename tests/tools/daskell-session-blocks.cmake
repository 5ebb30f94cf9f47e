# A session's drawn and linked step sequence survives saving and restoring.
if(TARGET castine-probe AND TARGET tessiv_stage_daskell AND TARGET TessivOPLLEmu)
    tessiv_script_test(daskell_session_blocks /usr/bin/python3
        ${CMAKE_CURRENT_LIST_DIR}/daskell_session_blocks.py
        $<TARGET_FILE:castine-probe> ${TESSIV_STAGE_DASKELL_DIR} ${CMAKE_SOURCE_DIR})
endif()
