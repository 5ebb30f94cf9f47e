# castine-probe view: an editor shown and closed the way a host does it; the engine's
# log shows what the recording editor was sent.
if(TARGET castine-probe AND TARGET Castine)
    tessiv_script_test(castine_probe_view /usr/bin/python3
        ${CMAKE_SOURCE_DIR}/tests/tools/castine_probe_view.py
        $<TARGET_FILE:castine-probe> $<TARGET_FILE:Castine> ${CMAKE_BINARY_DIR}/test-plugins/probe
        ${CMAKE_SOURCE_DIR}/tests/fixtures)
endif()
