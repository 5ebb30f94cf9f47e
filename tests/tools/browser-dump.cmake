# browser-dump lister and lister03: the printed trees of the example folders, a missing
# root's error line.
tessiv_script_test(browser_dump_listers bash ${CMAKE_CURRENT_LIST_DIR}/browser-dump-listers.sh
    $<TARGET_FILE:browser-dump>)
