# The per-user configuration store through tvk-cli, bytes compared with Python's json.
tessiv_script_test(tvk_cli_config /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/config-store.py $<TARGET_FILE:tvk-cli>)
