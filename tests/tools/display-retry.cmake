# gui-harness on a display that refuses its first connections, as a busy X server
# does: it opens its window on a later try, or gives up after its tries and says so.
if(TARGET gui-harness)
    tessiv_script_test(gui_harness_display_retry_x11 ${TESSIV_XVFB} /usr/bin/python3
        ${CMAKE_CURRENT_LIST_DIR}/display_retry_check.py $<TARGET_FILE:gui-harness> ${CMAKE_SOURCE_DIR})
endif()
