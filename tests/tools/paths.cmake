# tvk-cli paths and limits: the system folder conventions and the open-file limit.
tessiv_script_test(tvk_cli_paths bash ${CMAKE_CURRENT_LIST_DIR}/paths-cli.sh $<TARGET_FILE:tvk-cli>)
tessiv_script_test(tvk_cli_limits bash ${CMAKE_CURRENT_LIST_DIR}/limits-cli.sh $<TARGET_FILE:tvk-cli>)
# Limits above this machine's hard limit need privileges; those cases report a skip.
set_tests_properties(tvk_cli_limits PROPERTIES SKIP_RETURN_CODE 77)
