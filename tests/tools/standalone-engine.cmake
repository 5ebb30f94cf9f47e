# standalone-probe play, render and request: the standalone's main job through its
# engine requests, over the fake PortMidi (first on LD_LIBRARY_PATH).
if(TARGET standalone-probe AND TARGET fake_portmidi)
    set(fake_pm_dir $<TARGET_FILE_DIR:fake_portmidi>)
    if(TARGET tessiv_stage_daskell AND TARGET TessivOPLLEmu)
        foreach(group render nodevices play)
            tessiv_script_test(standalone_engine_${group} /usr/bin/python3
                ${CMAKE_CURRENT_LIST_DIR}/standalone_engine.py ${group} $<TARGET_FILE:standalone-probe>
                ${TESSIV_STAGE_DASKELL_DIR} ${CMAKE_SOURCE_DIR} ${fake_pm_dir})
        endforeach()
        # The live run keeps wall-clock time (a note 3 s after the input opens): alone,
        # so that the engine's start and the callbacks are not starved.
        set_tests_properties(standalone_engine_play PROPERTIES RUN_SERIAL TRUE)
        tessiv_thread_tests(TESTS standalone_engine_render standalone_engine_nodevices standalone_engine_play
            TARGETS standalone-probe fake_portmidi tessiv_stage_daskell TessivOPLLEmu)
    endif()
    if(TARGET fake_castine)
        tessiv_script_test(standalone_engine_fake /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/standalone_engine.py
            fake $<TARGET_FILE:standalone-probe> $<TARGET_FILE:fake_castine> ${CMAKE_SOURCE_DIR} ${fake_pm_dir})
        tessiv_thread_tests(TESTS standalone_engine_fake TARGETS standalone-probe fake_portmidi fake_castine)
    endif()
endif()
