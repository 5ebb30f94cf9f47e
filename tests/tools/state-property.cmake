# Damaged state chunks against the staged quorvella Daskell product, through the
# engine library's one entry as a host calls it. The full run is by hand:
# STATE_PROPERTY_COUNT=2000 build/tests/tools/engine_state_property_tests
set(TESSIV_STATE_PROPERTY_COUNT 40 CACHE STRING "Damaged chunks the state property test loads under ctest")
if(TARGET tessiv_stage_daskell AND DEFINED TESSIV_STAGE_DASKELL_DIR)
    add_executable(engine_state_property_tests ${CMAKE_CURRENT_LIST_DIR}/state/EngineStatePropertyTests.cpp)
    target_include_directories(engine_state_property_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/hosts/common)
    target_compile_definitions(engine_state_property_tests PRIVATE
        TESSIV_STAGE_DASKELL_DIR="${TESSIV_STAGE_DASKELL_DIR}"
        STATE_PROPERTY_DEFAULT_COUNT=${TESSIV_STATE_PROPERTY_COUNT})
    target_link_libraries(engine_state_property_tests PRIVATE engine_boundary tessiv_test_support
        GTest::gtest ${CMAKE_DL_LIBS})
    tessiv_test_pch(engine_state_property_tests)
    add_dependencies(engine_state_property_tests tessiv_stage_daskell)
    gtest_discover_tests(engine_state_property_tests
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${TESSIV_TEST_TIMEOUT} LABELS case ENVIRONMENT "${TESSIV_TEST_ENV}")
    tessiv_whole_test(engine_state_property_tests)
endif()
