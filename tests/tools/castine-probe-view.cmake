# castine-probe view: the product's editor shown and closed the way a host does it,
# and no editor for a product without a GUI file.
if(TARGET castine-probe AND TARGET Castine)
    tessiv_script_test(castine_probe_view /usr/bin/python3
        ${CMAKE_SOURCE_DIR}/tests/tools/castine_probe_view.py
        $<TARGET_FILE:castine-probe> $<TARGET_FILE:Castine> ${CMAKE_BINARY_DIR}/test-plugins/probe
        ${CMAKE_SOURCE_DIR}/tests/fixtures)
endif()
