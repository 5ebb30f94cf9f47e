# tvk-cli tree and markup: chunk trees of real sound and MIDI files in every source
# kind against a struct walk, and markup events of a table of cases.
tessiv_script_test(tvk_cli_chunks /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/chunks_cli.py $<TARGET_FILE:tvk-cli>)
