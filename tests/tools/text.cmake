# tvk-cli number, format, detect and midi-text: the text layer seen from the command line.
tessiv_script_test(tvk_cli_text bash ${CMAKE_CURRENT_LIST_DIR}/text_cli.sh $<TARGET_FILE:tvk-cli>)
