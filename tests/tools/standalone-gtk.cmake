# The standalone program under xvfb-run: the main job with the staged engine, a private
# PulseAudio sink and the fake PortMidi; its window, menus and messages; a start without
# the product's folder.
if(TARGET standalone AND TARGET fake_portmidi)
    set(fake_pm_dir $<TARGET_FILE_DIR:fake_portmidi>)
    if(TARGET tessiv_stage_daskell AND TARGET TessivOPLLEmu)
        tessiv_script_test(standalone_gtk_main ${TESSIV_XVFB} /usr/bin/python3
            ${CMAKE_CURRENT_LIST_DIR}/standalone_gtk.py real $<TARGET_FILE:standalone> ${TESSIV_STAGE_DASKELL_DIR}
            ${CMAKE_SOURCE_DIR} ${fake_pm_dir})
        # Wall-clock timing of a live note: alone, so the engine and callbacks are not starved.
        # The sanitized program with its editor takes minutes to get there on two busy cores.
        math(EXPR timeout "600 * ${TESSIV_TEST_SLOWDOWN}")
        set_tests_properties(standalone_gtk_main PROPERTIES RUN_SERIAL TRUE TIMEOUT ${timeout})
        tessiv_thread_tests(TESTS standalone_gtk_main TARGETS standalone fake_portmidi tessiv_stage_daskell TessivOPLLEmu)
        # Ten launches in a row on the real editor: each opens it and quits cleanly.
        tessiv_script_test(standalone_gtk_launches ${TESSIV_XVFB} /usr/bin/python3
            ${CMAKE_CURRENT_LIST_DIR}/standalone_gtk.py launches $<TARGET_FILE:standalone> ${TESSIV_STAGE_DASKELL_DIR}
            ${CMAKE_SOURCE_DIR} ${fake_pm_dir})
        math(EXPR timeout "600 * ${TESSIV_TEST_SLOWDOWN}")
        set_tests_properties(standalone_gtk_launches PROPERTIES TIMEOUT ${timeout})
        tessiv_thread_tests(TESTS standalone_gtk_launches TARGETS standalone fake_portmidi tessiv_stage_daskell
            TessivOPLLEmu)
        # One start with no window manager and no dialog program: the window keeps the
        # editor's size, the editor's input menu follows the preferences, File > Open
        # says why no dialog shows, Ctrl+Q over the editor quits.
        # Save as over a file of the name with the extension added, quitting an edited
        # session, opens that fail, a lost sound server and a second start, with zenity.
        tessiv_script_test(standalone_gtk_workflows ${TESSIV_XVFB} /usr/bin/python3
            ${CMAKE_CURRENT_LIST_DIR}/standalone_workflows.py $<TARGET_FILE:standalone> ${TESSIV_STAGE_DASKELL_DIR}
            ${CMAKE_SOURCE_DIR})
        math(EXPR timeout "600 * ${TESSIV_TEST_SLOWDOWN}")
        set_tests_properties(standalone_gtk_workflows PROPERTIES TIMEOUT ${timeout})
        tessiv_thread_tests(TESTS standalone_gtk_workflows TARGETS standalone tessiv_stage_daskell TessivOPLLEmu)
        tessiv_script_test(standalone_gtk_window ${TESSIV_XVFB} /usr/bin/python3
            ${CMAKE_CURRENT_LIST_DIR}/standalone_shell_x11.py $<TARGET_FILE:standalone> ${TESSIV_STAGE_DASKELL_DIR}
            ${CMAKE_SOURCE_DIR} ${fake_pm_dir})
        math(EXPR timeout "300 * ${TESSIV_TEST_SLOWDOWN}")
        set_tests_properties(standalone_gtk_window PROPERTIES TIMEOUT ${timeout})
        tessiv_thread_tests(TESTS standalone_gtk_window TARGETS standalone fake_portmidi tessiv_stage_daskell
            TessivOPLLEmu)
    endif()
    if(TARGET fake_castine)
        tessiv_script_test(standalone_gtk_failed_start ${TESSIV_XVFB} /usr/bin/python3
            ${CMAKE_CURRENT_LIST_DIR}/standalone_gtk.py fake $<TARGET_FILE:standalone> $<TARGET_FILE:fake_castine>
            ${CMAKE_SOURCE_DIR} ${fake_pm_dir})
        tessiv_thread_tests(TESTS standalone_gtk_failed_start TARGETS standalone fake_portmidi fake_castine)
    endif()
endif()
