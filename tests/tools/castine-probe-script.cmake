# The probe's event-script reader on its own.
if(TARGET probe_script)
    add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/probe-script ${CMAKE_CURRENT_BINARY_DIR}/probe-script)
endif()
