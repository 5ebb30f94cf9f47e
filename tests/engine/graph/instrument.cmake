# The recording instrument plug-in the instrument-graph tests load from a folder.
set(recording_dir ${CMAKE_CURRENT_BINARY_DIR}/recording-plugin)
tessiv_test_plugin(recording_instrument SOURCE ${CMAKE_SOURCE_DIR}/tests/fixtures/plugins/RecordingInstrument.cpp
    OUTPUT_NAME recording DIRECTORY ${recording_dir})

if(TARGET engine_graph_tests)
    add_dependencies(engine_graph_tests recording_instrument)
    target_include_directories(engine_graph_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures/plugins)
    target_compile_definitions(engine_graph_tests PRIVATE
        RECORDING_PLUGIN_LIBRARY="${recording_dir}/recording.so")
endif()
