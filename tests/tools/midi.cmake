tessiv_script_test(tvk_cli_midi_list $<TARGET_FILE:tvk-cli> midi list)
