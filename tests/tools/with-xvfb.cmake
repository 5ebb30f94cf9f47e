# tools/with-xvfb ends its server and cookie folder however the wrapper ends.
find_program(TESSIV_XVFB_SERVER Xvfb)
if(TESSIV_XVFB_SERVER)
    tessiv_script_test(tools_with_xvfb /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/with_xvfb_check.py
        ${CMAKE_SOURCE_DIR}/tools/with-xvfb)
endif()
