# castine-probe vendor: hosts' vendor-specific requests (opcode 30) end to end, on
# the probe products with banks 1901-1903 and two system presets staged.
if(TARGET castine-probe AND TARGET Castine)
    foreach(group info slots lists fill)
        tessiv_script_test(castine_probe_vendor_${group} /usr/bin/python3
            ${CMAKE_SOURCE_DIR}/tests/tools/castine_probe_vendor.py ${group}
            $<TARGET_FILE:castine-probe> $<TARGET_FILE:Castine> ${CMAKE_BINARY_DIR}/test-plugins/probe
            ${CMAKE_SOURCE_DIR}/tests/fixtures)
    endforeach()
endif()
