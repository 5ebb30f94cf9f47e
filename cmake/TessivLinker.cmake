# lld links the many test programs, with their debug info, several times faster than
# the default linker. TESSIV_LINKER empty, or a linker the compiler cannot use, keeps
# the compiler's default.
set(TESSIV_LINKER "lld" CACHE STRING "Linker for -fuse-ld= (empty: the compiler's default)")
if(TESSIV_LINKER)
    include(CheckLinkerFlag)
    check_linker_flag(CXX "-fuse-ld=${TESSIV_LINKER}" TESSIV_LINKER_${TESSIV_LINKER}_WORKS)
    if(TESSIV_LINKER_${TESSIV_LINKER}_WORKS)
        add_link_options(-fuse-ld=${TESSIV_LINKER})
        # The functions marked hot (an idle block's path) lie together, as the default
        # linker lays them, so an idle call after the host's sleep touches few pages.
        if(TESSIV_LINKER STREQUAL "lld")
            add_link_options(-Wl,-z,keep-text-section-prefix)
        endif()
    else()
        message(STATUS "Linker ${TESSIV_LINKER} not usable here; the default links")
    endif()
endif()
