# tvk-cli param and scala: descriptor conversions and texts, Scala tables against a
# computation in Python.
tessiv_script_test(tvk_cli_params /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/params_cli.py $<TARGET_FILE:tvk-cli>)
