# The log under load, after a crash, and the system report, through tvk-cli.
tessiv_script_test(tvk_cli_log_stress /bin/bash ${CMAKE_CURRENT_LIST_DIR}/log-stress.sh $<TARGET_FILE:tvk-cli>)
tessiv_script_test(tvk_cli_sysreport /bin/bash ${CMAKE_CURRENT_LIST_DIR}/sysreport.sh $<TARGET_FILE:tvk-cli>)
