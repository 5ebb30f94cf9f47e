# Read after castine-probe.cmake (the files go in name order), which defines probe_sine.
# One script renders the same bytes at every host block size and cut, through the
# CLAP module, the VST3 bundle and castine-probe (synth, sampler, chip-music file and
# the three effects on a send).
if(TARGET castine-probe AND TARGET clap_conformance AND TARGET vst3_conformance AND TARGET tessiv_stage_daskell
   AND TARGET tessiv_stage_sampler AND TARGET Castine AND TARGET probe_sine AND TARGET Hallmere AND TARGET Beatecho
   AND TARGET Impulsar)
    set(block_renders_args $<TARGET_FILE:castine-probe> $<TARGET_FILE:clap_conformance>
        $<TARGET_FILE:vst3_conformance> ${TESSIV_STAGE_DASKELL_DIR} ${TESSIV_STAGE_SAMPLER_DIR} ${CMAKE_SOURCE_DIR}
        ${CMAKE_SOURCE_DIR}/tests/fixtures $<TARGET_FILE:Castine> $<TARGET_FILE:probe_sine> $<TARGET_FILE:Hallmere>
        $<TARGET_FILE:Beatecho>)
    tessiv_script_test(host_block_renders /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/block_renders.py
        ${block_renders_args})
    set_tests_properties(host_block_renders PROPERTIES TIMEOUT 1800)
    # The whole check, every row's whole script at every block size, 1 and 7 frames
    # included: far longer than the CI check, so ctest has it only when asked for.
    option(TESSIV_EVERY_BLOCK_SIZE "Let ctest also render every block-size row whole (host_block_renders_every_size)" OFF)
    if(TESSIV_EVERY_BLOCK_SIZE)
        tessiv_script_test(host_block_renders_every_size /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/block_renders.py
            --every-size ${block_renders_args})
        set_tests_properties(host_block_renders_every_size PROPERTIES TIMEOUT 3600)
    endif()
endif()
