# A reset after a pre-roll renders what a fresh start renders: castine-probe on the
# staged Daskell product and the sampler test product. The CLAP and VST3 runs of the
# same script are registered with their conformance programs.
if(TARGET castine-probe AND TARGET tessiv_stage_daskell AND TARGET TessivOPLLEmu AND TARGET tessiv_stage_sampler)
    tessiv_script_test(castine_probe_reset_renders /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/reset_renders.py probe
        $<TARGET_FILE:castine-probe> ${TESSIV_STAGE_DASKELL_DIR} ${TESSIV_STAGE_SAMPLER_DIR})
    set_tests_properties(castine_probe_reset_renders PROPERTIES TIMEOUT 600)
endif()
