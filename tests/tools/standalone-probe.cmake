# standalone-probe: the instrument module's call order against the fake engine, and
# sound and state from the staged quorvella Daskell install.
if(TARGET standalone-probe AND TARGET fake_castine)
    tessiv_script_test(standalone_probe_fake /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/standalone_probe.py fake
        $<TARGET_FILE:standalone-probe> $<TARGET_FILE:fake_castine> ${CMAKE_SOURCE_DIR})
    tessiv_thread_tests(TESTS standalone_probe_fake TARGETS standalone-probe fake_castine)
endif()
if(TARGET standalone-probe AND TARGET tessiv_stage_daskell AND TARGET TessivOPLLEmu)
    foreach(group sound state)
        tessiv_script_test(standalone_probe_${group} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/standalone_probe.py
            ${group} $<TARGET_FILE:standalone-probe> ${TESSIV_STAGE_DASKELL_DIR} ${CMAKE_SOURCE_DIR})
        tessiv_thread_tests(TESTS standalone_probe_${group} TARGETS standalone-probe tessiv_stage_daskell TessivOPLLEmu)
    endforeach()
endif()
if(TARGET standalone-probe)
    tessiv_script_test(standalone_probe_devices /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/standalone_probe.py devices
        $<TARGET_FILE:standalone-probe> - ${CMAKE_SOURCE_DIR})
    tessiv_thread_tests(TESTS standalone_probe_devices TARGETS standalone-probe)
endif()
# MIDI files (Out_There.mid from yoshimi-data, crafted ones from mido), the player's
# blocks and the recorder.
if(TARGET standalone-probe)
    foreach(group smf player record)
        tessiv_script_test(standalone_probe_${group} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/standalone_probe.py
            ${group} $<TARGET_FILE:standalone-probe> - ${CMAKE_SOURCE_DIR})
        tessiv_thread_tests(TESTS standalone_probe_${group} TARGETS standalone-probe)
    endforeach()
endif()
