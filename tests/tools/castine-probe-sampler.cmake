# The sampler test product (build/stage-sampler) driven through castine-probe: one
# test per group of castine_probe_sampler.py, each on its own copies of the stage.
if(TARGET castine-probe AND TARGET tessiv_stage_sampler)
    foreach(group load pitch layers roundrobin loop release streaming failures)
        tessiv_script_test(castine_probe_sampler_${group} /usr/bin/python3
            ${CMAKE_CURRENT_LIST_DIR}/castine_probe_sampler.py ${group}
            $<TARGET_FILE:castine-probe> ${TESSIV_STAGE_SAMPLER_DIR} ${CMAKE_SOURCE_DIR}/tools/wavcheck.py)
    endforeach()
endif()
