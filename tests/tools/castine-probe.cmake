# castine-probe drives libCastine through its one export, as a host does. Each test
# stages its own system folder (".config" with "path", Plugins/ with the probe
# plug-ins) and home folder, then checks what the probe prints, logs and renders.
if(TARGET castine-probe AND TARGET Castine)
    set(probe_plugin_dir ${CMAKE_BINARY_DIR}/test-plugins/probe)
    tessiv_test_plugin(probe_sine SOURCE ${CMAKE_SOURCE_DIR}/tests/fixtures/plugins/ProbeSine.cpp
        OUTPUT_NAME ProbeSine DIRECTORY ${probe_plugin_dir})
    tessiv_test_plugin(probe_delay SOURCE ${CMAKE_SOURCE_DIR}/tests/fixtures/plugins/ProbeDelay.cpp
        OUTPUT_NAME ProbeDelay DIRECTORY ${probe_plugin_dir})
    add_dependencies(castine-probe probe_sine probe_delay)
    foreach(group entry create refuse render blocks fx)
        tessiv_script_test(castine_probe_${group} /usr/bin/python3
            ${CMAKE_SOURCE_DIR}/tests/tools/castine_probe_check.py ${group}
            $<TARGET_FILE:castine-probe> $<TARGET_FILE:Castine> ${probe_plugin_dir}
            ${CMAKE_SOURCE_DIR}/tests/fixtures)
    endforeach()
endif()
