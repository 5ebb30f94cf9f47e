# Every program and script under tools/ answers -h and --help with its usage, and nothing else.
tessiv_script_test(tools_help /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/tools_help_check.py
    ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
