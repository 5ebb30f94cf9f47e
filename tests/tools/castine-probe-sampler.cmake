# The sampler test product (build/stage-sampler) driven through castine-probe: one
# test per group of castine_probe_sampler.py, each on its own copies of the stage.
if(TARGET castine-probe AND TARGET tessiv_stage_sampler)
    foreach(group load pitch layers roundrobin loop release streaming failures mixer longline ceiling)
        tessiv_script_test(castine_probe_sampler_${group} /usr/bin/python3
            ${CMAKE_CURRENT_LIST_DIR}/castine_probe_sampler.py ${group}
            $<TARGET_FILE:castine-probe> ${TESSIV_STAGE_SAMPLER_DIR} ${CMAKE_SOURCE_DIR}/tools/wavcheck.py)
    endforeach()
    # Loading the 10 MB line takes seconds in a sanitized build on a busy machine.
    set_tests_properties(castine_probe_sampler_longline PROPERTIES TIMEOUT 300)
    # sfz-dump against the engine's own load log, on streamed samples and a converted
    # General MIDI piano (converted by polyphone at test time, skipped without it).
    if(TARGET sfz-dump)
        tessiv_script_test(castine_probe_sampler_dump /usr/bin/python3
            ${CMAKE_CURRENT_LIST_DIR}/castine_probe_sampler.py dump
            $<TARGET_FILE:castine-probe> ${TESSIV_STAGE_SAMPLER_DIR} ${CMAKE_SOURCE_DIR}/tools/wavcheck.py
            $<TARGET_FILE:sfz-dump>)
    endif()
endif()
