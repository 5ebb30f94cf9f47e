# tools/failure-summary --skipped: the cases a run skipped, with their reasons.
tessiv_script_test(tools_failure_summary_skipped /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/failure_summary_check.py
    ${CMAKE_SOURCE_DIR}/tools/failure-summary)
