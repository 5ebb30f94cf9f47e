# qsb-trace: golden traces of the synth controller (MIDI routing, channel values, MPE).
foreach(trace routing channel mpe)
    tessiv_script_test(qsb_trace_${trace} bash -c
        "diff -u '${CMAKE_SOURCE_DIR}/tests/fixtures/qsb-trace/${trace}.trace' <('$<TARGET_FILE:qsb-trace>' '${CMAKE_SOURCE_DIR}/tests/fixtures/qsb-trace/${trace}.txt')")
endforeach()
