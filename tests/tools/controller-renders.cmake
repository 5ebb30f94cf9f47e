# Pitch bend, the sustain pedal, all-sound-off and a re-keyed note sound alike through
# castine-probe, the CLAP module and the VST3 bundle on the staged Daskell product.
if(TARGET castine-probe AND TARGET clap_conformance AND TARGET vst3_conformance AND TARGET tessiv_stage_daskell)
    tessiv_script_test(host_controller_renders /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/controller_renders.py
        $<TARGET_FILE:castine-probe> $<TARGET_FILE:clap_conformance> $<TARGET_FILE:vst3_conformance>
        ${TESSIV_STAGE_DASKELL_DIR} ${CMAKE_SOURCE_DIR})
    set_tests_properties(host_controller_renders PROPERTIES TIMEOUT 900)
    # The play modes run the hosts' audio threads.
    tessiv_thread_tests(TESTS host_controller_renders)
endif()
