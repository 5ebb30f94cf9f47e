# castine-probe render --import: a host's file import (opcode 40) by extension, with
# a staged converter and converted-files folder.
if(TARGET castine-probe AND TARGET Castine)
    tessiv_script_test(castine_probe_import /usr/bin/python3
        ${CMAKE_SOURCE_DIR}/tests/tools/castine_probe_import.py
        $<TARGET_FILE:castine-probe> $<TARGET_FILE:Castine> ${CMAKE_BINARY_DIR}/test-plugins/probe
        ${CMAKE_SOURCE_DIR}/tests/fixtures)
endif()
