# tvk-cli scan, watch and vkt: folder scans, the folder watcher and VKT containers.
tessiv_script_test(tvk_cli_scan /bin/bash ${CMAKE_CURRENT_LIST_DIR}/scan-cli.sh $<TARGET_FILE:tvk-cli>)
tessiv_script_test(tvk_cli_watch /bin/bash ${CMAKE_CURRENT_LIST_DIR}/watch-cli.sh $<TARGET_FILE:tvk-cli>)
tessiv_script_test(tvk_cli_vkt /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/vkt_cli.py $<TARGET_FILE:tvk-cli>)
