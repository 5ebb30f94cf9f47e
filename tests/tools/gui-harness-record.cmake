# The gui-harness recorder without an engine: blocks captured on an audio side reach
# the WAV file whole and in order, and a full ring drops and counts.
if(TARGET gui_harness_record)
    add_executable(gui_harness_record_tests ${CMAKE_CURRENT_LIST_DIR}/gui-harness/BlockRecorderTests.cpp)
    target_link_libraries(gui_harness_record_tests PRIVATE gui_harness_record tessiv_alloc_counter
        tessiv_test_support GTest::gtest)
    tessiv_test_pch(gui_harness_record_tests)
    tessiv_discover_tests(gui_harness_record_tests "gui_harness_record." THREADS)
endif()
