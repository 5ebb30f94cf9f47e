# Helpers that turn folders into libraries, deliverables and test programs.

# The standard headers most sources include, parsed once into a precompiled header:
# in most compiles they are four fifths of the text parsed. With GCC every library
# uses the first library's one: the libraries' own definitions do not touch these
# headers and GCC takes the header with them, and all compile with -pthread, whose
# _REENTRANT it would not take (one header instead of three dozen: a tenth of a
# sanitized build). Other compilers compare every definition: one header per library.
# ccache caches compiles that use one only with this sloppiness; -fpch-preprocess
# keeps its preprocessor mode (see tests/CMakeLists.txt, whose programs share one such
# header).
set(TESSIV_AREA_PCH_HEADERS algorithm array atomic chrono cmath cstddef cstdint cstdio cstdlib
    cstring functional limits map memory mutex new set sstream string thread utility vector)
function(tessiv_area_pch target)
    if(NOT TESSIV_AREA_PCH)
        return()
    endif()
    get_property(owner GLOBAL PROPERTY TESSIV_AREA_PCH_OWNER)
    if(owner AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
        foreach(header ${TESSIV_AREA_PCH_HEADERS})
            target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<${header}>>")
        endforeach()
        if(NOT owner)
            set_property(GLOBAL PROPERTY TESSIV_AREA_PCH_OWNER ${target})
        endif()
    endif()
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess;-pthread>")
    tessiv_pch_ccache(${target})
endfunction()

# tessiv_isa_source(<source> <flags>...): a source built for another instruction set
# than the rest of its library. GCC refuses the library's precompiled header for it
# (compiled with other settings) and parses every header of it instead, which costs
# more than the source itself; one of its own, built with these flags, costs more than
# it saves for a file or two. Such a source goes without one.
function(tessiv_isa_source source)
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${ARGN}" SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# tessiv_pch_ccache(<target>): the compiler cache launcher for a target whose compiles
# use a precompiled header. The header and its compiled form are written moments
# before the compiles that include them, which ccache would otherwise take for files
# still being changed and not look up.
function(tessiv_pch_ccache target)
    if(CCACHE_PROGRAM)
        set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
            /usr/bin/env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
            CCACHE_DEPEND=true ${CCACHE_PROGRAM})
    endif()
endfunction()

# tessiv_area(<target> [DEPENDS libs...] [INCLUDE dirs...] [EXCLUDE subfolders...])
# A static, position-independent library of every source below the calling folder,
# leaving out export/ folders (deliverable entries) and the named subfolders (areas
# of their own). A folder with no sources yet
# gives an INTERFACE placeholder so that dependents link unchanged later.
function(tessiv_area target)
    cmake_parse_arguments(A "" "" "DEPENDS;INCLUDE;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    list(FILTER srcs EXCLUDE REGEX "/export/")
    foreach(_sub ${A_EXCLUDE})
        list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_sub}/")
    endforeach()
    if(srcs)
        add_library(${target} STATIC ${srcs})
        target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${A_INCLUDE})
        target_link_libraries(${target} PUBLIC ${A_DEPENDS})
        tessiv_area_pch(${target})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${A_INCLUDE})
        target_link_libraries(${target} INTERFACE ${A_DEPENDS})
    endif()
endfunction()

# tessiv_deliverable(<target> SHARED|MODULE|PROGRAM OUTPUT <path> ENTRY <dir> [LIBS ...] [NOINSTALL])
# Builds a shared object or program from the entry sources in <dir> and the given
# libraries. A shared object exports only what <dir>/exports.map lists. A deliverable
# whose entry folder has no sources yet is skipped.
function(tessiv_deliverable target kind)
    cmake_parse_arguments(D "" "OUTPUT;ENTRY" "LIBS" ${ARGN})
    if(IS_ABSOLUTE "${D_ENTRY}")
        set(entry "${D_ENTRY}")
    else()
        set(entry "${CMAKE_CURRENT_SOURCE_DIR}/${D_ENTRY}")
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${entry}/*.cpp ${entry}/*.c)
    if(NOT srcs)
        message(STATUS "Deliverable ${D_OUTPUT}: no sources yet, skipped")
        return()
    endif()
    get_filename_component(outdir "${D_OUTPUT}" DIRECTORY)
    get_filename_component(outname "${D_OUTPUT}" NAME)
    if(kind STREQUAL "PROGRAM")
        add_executable(${target} ${srcs})
    else()
        add_library(${target} ${kind} ${srcs})
        set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "")
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
        if(EXISTS ${entry}/exports.map)
            target_link_options(${target} PRIVATE -Wl,--version-script=${entry}/exports.map)
            set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${entry}/exports.map)
        else()
            message(FATAL_ERROR "Deliverable ${D_OUTPUT} has no ${entry}/exports.map")
        endif()
    endif()
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME "${outname}"
        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/deliverables/${outdir}"
        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/deliverables/${outdir}")
    target_link_libraries(${target} PRIVATE ${D_LIBS} Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

# tessiv_subdirs(<dir>...): adds each folder that already has a CMakeLists.txt, so
# test, bench and tool folders can appear as their areas are built.
macro(tessiv_subdirs)
    foreach(_dir ${ARGN})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/CMakeLists.txt)
            add_subdirectory(${_dir})
        endif()
    endforeach()
endmacro()

# Folders that mirror the source tree under tests/ and bench/.
set(TESSIV_MIRROR_DIRS
    TVK
    engine/boundary engine/core engine/graph engine/slots engine/banks engine/pluginhost engine/presetdb
    engine/samplefiles engine/sfzparse engine/sfz
    gui/toolkit gui/x11 gui/dataid gui/builders gui/editor gui/controls gui/kv01 gui/modviews
    gui/curveeditors gui/browser
    plugins/sdk plugins/sdk/older plugins/synth/chips plugins/synth/framework plugins/synth/daskell
    plugins/synth/media plugins/effects/kestrovan plugins/effects/impulsar plugins/effects/beatecho plugins/effects/hallmere
    hosts/common hosts/clap hosts/vst3 hosts/standalone hosts/standalone/shell)

# tessiv_add_areas(<top>): every subsystem folder's library, for the main build and
# for side builds (the clang fuzz builds) that need the same dependency graph.
macro(tessiv_add_areas top)
    foreach(_area ${TESSIV_MIRROR_DIRS})
        add_subdirectory(${top}/${_area} ${_area})
    endforeach()
endmacro()

# tessiv_directories_below(<dir> <var>): <dir> and every folder added below it.
function(tessiv_directories_below dir var)
    set(all ${dir})
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        tessiv_directories_below(${subdir} below)
        list(APPEND all ${below})
    endforeach()
    set(${var} ${all} PARENT_SCOPE)
endfunction()
