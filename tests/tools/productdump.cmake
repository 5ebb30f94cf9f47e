# productdump seen from the command line. Every productdump-<name>.sh beside this
# file is one test, run as: script <productdump> <tests/fixtures>.
if(TARGET productdump)
    file(GLOB _productdump_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/productdump-*.sh)
    foreach(_script ${_productdump_scripts})
        get_filename_component(_name ${_script} NAME_WE)
        string(REPLACE "-" "_" _name ${_name})
        tessiv_script_test(${_name} bash ${_script} $<TARGET_FILE:productdump> ${CMAKE_SOURCE_DIR}/tests/fixtures)
    endforeach()
endif()
