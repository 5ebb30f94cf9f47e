# daskell-regtrace: register traces of the synth's controller (OPLL, OPL2 and OPK
# layers, voice counts, renders, bad script lines).
tessiv_script_test(daskell_regtrace /usr/bin/python3
    ${CMAKE_SOURCE_DIR}/tests/plugins/synth/daskell/regtrace_check.py
    $<TARGET_FILE:daskell-regtrace> ${CMAKE_SOURCE_DIR}/tests/fixtures/daskell)
