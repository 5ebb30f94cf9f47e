# tvk-cli open-url, dialog and download: the desktop opener's refusals, a dialog
# through a fake program, and transfers from a local test server.
tessiv_script_test(tvk_cli_dialogs /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/dialogs_cli.py
    $<TARGET_FILE:tvk-cli> ${CMAKE_SOURCE_DIR}/tests/fixtures/dialogs ${CMAKE_CURRENT_LIST_DIR}/http_test_server.py)
