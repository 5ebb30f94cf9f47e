# Effect-slot tests: the test effects (one source, built per behaviour) in a folder
# of their own. The session reader's fuzz target is built with the others in
# tests/fuzz/side.
set(effectslot_plugin_dir ${CMAKE_BINARY_DIR}/test-plugins/effectslot)
set(effectslot_plugin_src ${CMAKE_SOURCE_DIR}/tests/fixtures/plugins/GainPlugin.cpp)
set(effectslot_plugins)
function(effectslot_plugin name)
    tessiv_test_plugin(effectslot_${name} SOURCE ${effectslot_plugin_src} OUTPUT_NAME ${name}
        DIRECTORY ${effectslot_plugin_dir} DEFINITIONS ${ARGN})
    set(effectslot_plugins ${effectslot_plugins} effectslot_${name} PARENT_SCOPE)
endfunction()

effectslot_plugin(GainEffect GAIN_ID="test.gain")
effectslot_plugin(LatencyEffect GAIN_ID="test.latency" GAIN_MAX_LATENCY=4410)
effectslot_plugin(DescribedEffect GAIN_ID="test.described" GAIN_DESCRIPTORS)
effectslot_plugin(SlowInitEffect GAIN_ID="test.slowinit" GAIN_SLOW_INIT)

if(TARGET engine_slots_tests)
    add_dependencies(engine_slots_tests ${effectslot_plugins})
    target_compile_definitions(engine_slots_tests PRIVATE EFFECTSLOT_PLUGIN_DIR="${effectslot_plugin_dir}")
endif()
