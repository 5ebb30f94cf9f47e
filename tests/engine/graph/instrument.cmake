# The recording instrument plug-in the instrument-graph tests load from a folder.
set(recording_dir ${CMAKE_CURRENT_BINARY_DIR}/recording-plugin)
add_library(recording_instrument MODULE ${CMAKE_SOURCE_DIR}/tests/fixtures/plugins/RecordingInstrument.cpp)
target_include_directories(recording_instrument PRIVATE ${CMAKE_SOURCE_DIR}/plugins/sdk)
target_link_options(recording_instrument PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/tests/fixtures/plugins/exports.map)
set_target_properties(recording_instrument PROPERTIES PREFIX "" OUTPUT_NAME recording
    LIBRARY_OUTPUT_DIRECTORY ${recording_dir} CXX_VISIBILITY_PRESET hidden
    LINK_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/plugins/exports.map)

if(TARGET engine_graph_tests)
    add_dependencies(engine_graph_tests recording_instrument)
    target_include_directories(engine_graph_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures/plugins)
    target_compile_definitions(engine_graph_tests PRIVATE
        RECORDING_PLUGIN_LIBRARY="${recording_dir}/recording.so")
endif()
