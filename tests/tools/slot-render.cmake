# slot-render: the minimal program's pitch, Scala retuning, keyboard block and
# settings order, measured from the WAV and the printed log.
if(TARGET slot-render AND TARGET slots_sine)
    tessiv_script_test(slot_render_tool /usr/bin/python3
        ${CMAKE_SOURCE_DIR}/tests/engine/slots/slot_render_check.py
        $<TARGET_FILE:slot-render> ${CMAKE_BINARY_DIR}/test-plugins/slots ${CMAKE_SOURCE_DIR}/tests/fixtures/slots)
endif()
