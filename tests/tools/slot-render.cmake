# slot-render: the minimal program's pitch, Scala retuning, keyboard block and
# settings order, measured from the WAV and the printed log.
if(TARGET slot-render AND TARGET slots_sine)
    tessiv_script_test(slot_render_tool /usr/bin/python3
        ${CMAKE_SOURCE_DIR}/tests/engine/slots/slot_render_check.py
        $<TARGET_FILE:slot-render> ${CMAKE_BINARY_DIR}/test-plugins/slots ${CMAKE_SOURCE_DIR}/tests/fixtures/slots)
endif()

# slot-render with sessions, slot commands and effect slots: the recall's fades
# measured from the WAV while the audio thread plays.
if(TARGET slot-render AND TARGET slots_sine AND TARGET effectslot_GainEffect)
    tessiv_script_test(slot_render_session /usr/bin/python3
        ${CMAKE_CURRENT_LIST_DIR}/slot_render_session.py
        $<TARGET_FILE:slot-render> ${CMAKE_BINARY_DIR}/test-plugins/slots
        ${CMAKE_BINARY_DIR}/test-plugins/effectslot ${CMAKE_SOURCE_DIR}/tests/fixtures/slots)
endif()
