# Script-driven checks of the built-in dynamics units against a numpy model.
if(TARGET graph-render)
    tessiv_script_test(graph_compressor_model /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/scripts/compressor_model.py
        $<TARGET_FILE:graph-render>)
endif()
