# State chunks saved and restored through castine-probe (ops 9, 18, 19). The
# chunk variants are made by the script from a freshly saved chunk; the bounds
# group crafts chunks and session files that would cost too much; the values group
# numbers past every range.
if(TARGET castine-probe AND TARGET Castine)
    foreach(group save variants bounds values)
        tessiv_script_test(castine_probe_state_${group} /usr/bin/python3
            ${CMAKE_SOURCE_DIR}/tests/tools/castine_probe_state.py ${group}
            $<TARGET_FILE:castine-probe> $<TARGET_FILE:Castine> ${CMAKE_BINARY_DIR}/test-plugins/probe
            ${CMAKE_SOURCE_DIR}/tests/fixtures)
    endforeach()
endif()
