# The output filters checked against scipy.signal.lfilter through a small program
# that prints what the filters make of a sample list.
add_executable(daskell_filter_dump ${CMAKE_CURRENT_LIST_DIR}/scripts/filter_dump.cpp)
target_link_libraries(daskell_filter_dump PRIVATE plugins_synth_daskell)
tessiv_script_test(daskell_filters_vs_lfilter /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/scripts/check_filters.py
    $<TARGET_FILE:daskell_filter_dump>)
