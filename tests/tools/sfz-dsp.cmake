# sfz-dsp against numpy models: built-in curves bit for bit, dynamics within 1e-12.
if(TARGET sfz-dsp)
    foreach(_what curves dyn)
        tessiv_script_test(sfz_dsp_${_what} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/sfz_dsp_check.py
            ${_what} $<TARGET_FILE:sfz-dsp>)
    endforeach()
endif()
# Voice modulators against float64 models written from their definitions.
if(TARGET sfz-dsp)
    foreach(_what eg lfo filter fx)
        tessiv_script_test(sfz_dsp_${_what} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/sfz_dsp_models.py
            ${_what} $<TARGET_FILE:sfz-dsp>)
    endforeach()
endif()
# Whole voices through the voice pools and the group manager, measured from their WAVs.
if(TARGET sfz-dsp)
    tessiv_script_test(sfz_dsp_voice /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/sfz_dsp_voice.py
        $<TARGET_FILE:sfz-dsp>)
endif()
