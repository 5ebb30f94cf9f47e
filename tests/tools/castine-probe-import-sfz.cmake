# A user's .sfz file imported into the shipped quorvella Daskell instrument, with
# the sampler test product's Tones and samples as the user's files.
if(TARGET castine-probe AND TARGET tessiv_stage_daskell AND TARGET tessiv_stage_sampler AND TARGET TessivOPLLEmu)
    tessiv_script_test(castine_probe_import_sfz /usr/bin/python3
        ${CMAKE_CURRENT_LIST_DIR}/castine_probe_import_sfz.py
        $<TARGET_FILE:castine-probe> ${TESSIV_STAGE_DASKELL_DIR} ${TESSIV_STAGE_SAMPLER_DIR}
        ${CMAKE_SOURCE_DIR}/tools/wavcheck.py)
endif()
