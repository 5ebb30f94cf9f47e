# A complete system folder for the quorvella Daskell product: the engine library,
# Plugins/ with the synthesizer, the product folder and the system configuration
# that points hosts and the bank catalogue at them.
#
# Included from the top CMakeLists.txt it defines
#   TESSIV_STAGE_DASKELL_DIR   ${CMAKE_BINARY_DIR}/stage-daskell, usable as TESSIV_SYSTEM_ROOT
#   tessiv_stage_daskell       the target (part of ALL) that lays that folder out
# and the install rules that lay out the same folder at TESSIV_SYSTEM_FOLDER
# ("/opt/Tessiv/Castine" by default, where the engine and hosts look for it). The
# CLAP and VST3 modules install under CMAKE_INSTALL_PREFIX (lib/clap, lib/vst3).
#
# With tests it also defines
#   TESSIV_STAGE_SAMPLER_DIR   ${CMAKE_BINARY_DIR}/stage-sampler: the engine library and
#                              the sampler test product (tests/fixtures/products/sampler,
#                              bank 1202) with its generated samples, under the same
#                              product name; no plug-ins
#   tessiv_stage_sampler       the target that lays it out (tests only, never installed)
#
# Run with -P it does the laying out itself, so the build-tree stage and the
# install cannot drift apart:
#   cmake -DSTAGE_ROOT=<system folder as it will be seen> [-DSTAGE_DESTDIR=<write prefix>]
#         -DSTAGE_ENGINE=<libCastine.so> [-DSTAGE_PLUGINS=<plug-in.so>|<plug-in.so>...]
#         -DSTAGE_PRODUCT=<product folder> [-DSTAGE_BANK=<bank id, 1201>]
#         [-DSTAGE_SAMPLES=<script that writes the product's samples, given its folder>]
#         [-DSTAGE_PLUGIN_SAMPLES=<script that writes the plug-ins' resources, given Plugins/>]
#         -P TessivStage.cmake

set(_tessiv_stage_vendor "Tessiv")
set(_tessiv_stage_product "quorvella Daskell")
set(_tessiv_stage_bank "1201")
set(_tessiv_stage_default_root "/opt/Tessiv/Castine")
if(CMAKE_SCRIPT_MODE_FILE AND STAGE_BANK)
    set(_tessiv_stage_bank "${STAGE_BANK}")
endif()

# Where the core library looks for a product domain's system configuration: beside
# the system folder under /opt, inside it when the folder is relocated (as
# TESSIV_SYSTEM_ROOT does). The product folder sits beside that configuration.
function(_tessiv_stage_product_dir root out)
    if(root STREQUAL _tessiv_stage_default_root)
        set(${out} "/opt/${_tessiv_stage_vendor}/${_tessiv_stage_product}" PARENT_SCOPE)
    else()
        set(${out} "${root}/${_tessiv_stage_vendor}/${_tessiv_stage_product}" PARENT_SCOPE)
    endif()
endfunction()

function(_tessiv_json_text value out)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    foreach(required STAGE_ROOT STAGE_ENGINE STAGE_PRODUCT)
        if(NOT ${required})
            message(FATAL_ERROR "TessivStage: ${required} is not set")
        endif()
    endforeach()
    string(REGEX REPLACE "/+$" "" STAGE_ROOT "${STAGE_ROOT}")
    set(write_root "${STAGE_DESTDIR}${STAGE_ROOT}")
    _tessiv_stage_product_dir("${STAGE_ROOT}" product_dir)
    set(write_product "${STAGE_DESTDIR}${product_dir}")

    file(MAKE_DIRECTORY "${write_root}/Plugins")
    file(COPY_FILE "${STAGE_ENGINE}" "${write_root}/libCastine.so" ONLY_IF_DIFFERENT)
    # "|" separates the engine plug-ins: a ";" list would not survive the command line.
    string(REPLACE "|" ";" stage_plugins "${STAGE_PLUGINS}")
    foreach(plugin ${stage_plugins})
        get_filename_component(plugin_name "${plugin}" NAME)
        file(COPY_FILE "${plugin}" "${write_root}/Plugins/${plugin_name}" ONLY_IF_DIFFERENT)
    endforeach()
    # Programs the engine and the editors run, beside the engine.
    string(REPLACE "|" ";" stage_programs "${STAGE_PROGRAMS}")
    foreach(program ${stage_programs})
        get_filename_component(program_name "${program}" NAME)
        file(COPY_FILE "${program}" "${write_root}/${program_name}" ONLY_IF_DIFFERENT)
        file(CHMOD "${write_root}/${program_name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endforeach()
    if(STAGE_PLUGIN_SAMPLES)
        execute_process(COMMAND /usr/bin/python3 "${STAGE_PLUGIN_SAMPLES}" "${write_root}/Plugins"
            RESULT_VARIABLE plugin_samples_result)
        if(NOT plugin_samples_result EQUAL 0)
            message(FATAL_ERROR "TessivStage: ${STAGE_PLUGIN_SAMPLES} failed")
        endif()
    endif()

    # The product folder is replaced whole, so a file dropped from the sources
    # does not linger in the stage.
    file(REMOVE_RECURSE "${write_product}")
    file(MAKE_DIRECTORY "${write_product}")
    file(GLOB product_files LIST_DIRECTORIES true "${STAGE_PRODUCT}/*")
    file(COPY ${product_files} DESTINATION "${write_product}")
    if(STAGE_SAMPLES)
        execute_process(COMMAND /usr/bin/python3 "${STAGE_SAMPLES}" "${write_product}" RESULT_VARIABLE samples_result)
        if(NOT samples_result EQUAL 0)
            message(FATAL_ERROR "TessivStage: ${STAGE_SAMPLES} failed")
        endif()
    endif()

    _tessiv_json_text("${STAGE_ROOT}/libCastine.so" engine_json)
    _tessiv_json_text("${product_dir}" product_json)
    _tessiv_json_text("${_tessiv_stage_vendor}" vendor_json)
    _tessiv_json_text("${_tessiv_stage_product}" name_json)
    file(WRITE "${write_root}/.config"
        "{\"Products\":{\"${_tessiv_stage_bank}\":{\"product\":${name_json},\"vendor\":${vendor_json}}},"
        "\"path\":${engine_json}}\n")
    file(WRITE "${write_product}/.config" "{\"base_dir\":${product_json}}\n")
    return()
endif()

set(TESSIV_STAGE_DASKELL_DIR ${CMAKE_BINARY_DIR}/stage-daskell)

if(TARGET Castine)
    set(_stage_deps Castine)
    set(_stage_plugin_files)
    foreach(_plugin TessivOPLLEmu Beatecho Hallmere Impulsar)
        if(TARGET ${_plugin})
            list(APPEND _stage_plugin_files "$<TARGET_FILE:${_plugin}>")
            list(APPEND _stage_deps ${_plugin})
        endif()
    endforeach()
    list(JOIN _stage_plugin_files "|" _stage_plugin_files)
    set(_stage_plugin_args "-DSTAGE_PLUGINS=${_stage_plugin_files}")
    set(_stage_program_files)
    foreach(_program tessiv-svg-draw)
        if(TARGET ${_program})
            list(APPEND _stage_program_files "$<TARGET_FILE:${_program}>")
            list(APPEND _stage_deps ${_program})
        endif()
    endforeach()
    list(JOIN _stage_program_files "|" _stage_program_files)
    set(_stage_program_args "-DSTAGE_PROGRAMS=${_stage_program_files}")
    # The OPK chip's drum samples, made here: the synthesizer's OPK drums play them.
    set(_stage_drum_tool ${CMAKE_SOURCE_DIR}/tools/make-opk-drums.py)
    set(_stage_product_src ${CMAKE_SOURCE_DIR}/products/quorvella-Daskell)
    file(GLOB_RECURSE _stage_product_files CONFIGURE_DEPENDS ${_stage_product_src}/*)
    set(_stage_stamp ${CMAKE_BINARY_DIR}/stage-daskell.stamp)
    add_custom_command(OUTPUT ${_stage_stamp}
        COMMAND ${CMAKE_COMMAND} -DSTAGE_ROOT=${TESSIV_STAGE_DASKELL_DIR}
            -DSTAGE_ENGINE=$<TARGET_FILE:Castine> ${_stage_plugin_args} ${_stage_program_args}
            -DSTAGE_PLUGIN_SAMPLES=${_stage_drum_tool}
            -DSTAGE_PRODUCT=${_stage_product_src} -P ${CMAKE_CURRENT_LIST_FILE}
        COMMAND ${CMAKE_COMMAND} -E touch ${_stage_stamp}
        DEPENDS ${_stage_deps} ${_stage_product_files} ${_stage_drum_tool} ${CMAKE_CURRENT_LIST_FILE}
        COMMENT "Staging the quorvella Daskell system folder in ${TESSIV_STAGE_DASKELL_DIR}"
        VERBATIM)
    add_custom_target(tessiv_stage_daskell ALL DEPENDS ${_stage_stamp})

    # The install runs the same script against the system folder; the configuration
    # names the final paths, DESTDIR only moves where the files are written. The
    # folder is not below the prefix: the engine finds its products and hosts find
    # the engine at this fixed place.
    set(TESSIV_SYSTEM_FOLDER "${_tessiv_stage_default_root}" CACHE PATH
        "Absolute folder where the install lays out the engine, Plugins/ and the products")
    if(NOT IS_ABSOLUTE "${TESSIV_SYSTEM_FOLDER}")
        message(FATAL_ERROR "TESSIV_SYSTEM_FOLDER must be an absolute path: ${TESSIV_SYSTEM_FOLDER}")
    endif()
    install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\"
            \"-DSTAGE_ROOT=${TESSIV_SYSTEM_FOLDER}\" \"-DSTAGE_DESTDIR=\$ENV{DESTDIR}\"
            \"-DSTAGE_ENGINE=$<TARGET_FILE:Castine>\" \"${_stage_plugin_args}\" \"${_stage_program_args}\"
            \"-DSTAGE_PLUGIN_SAMPLES=${_stage_drum_tool}\"
            \"-DSTAGE_PRODUCT=${_stage_product_src}\" -P \"${CMAKE_CURRENT_LIST_FILE}\"
            RESULT_VARIABLE _stage_result)
        if(NOT _stage_result EQUAL 0)
            message(FATAL_ERROR \"Laying out the system folder failed\")
        endif()")

    # The sampler is a capability of the engine, not a deliverable: its stage serves
    # tests only and builds with them.
    if(TESSIV_BUILD_TESTS)
        set(TESSIV_STAGE_SAMPLER_DIR ${CMAKE_BINARY_DIR}/stage-sampler)
        set(_sampler_src ${CMAKE_SOURCE_DIR}/tests/fixtures/products/sampler)
        set(_sampler_tool ${CMAKE_SOURCE_DIR}/tools/make-sampler-samples.py)
        file(GLOB_RECURSE _sampler_files CONFIGURE_DEPENDS ${_sampler_src}/*)
        set(_sampler_stamp ${CMAKE_BINARY_DIR}/stage-sampler.stamp)
        add_custom_command(OUTPUT ${_sampler_stamp}
            COMMAND ${CMAKE_COMMAND} -DSTAGE_ROOT=${TESSIV_STAGE_SAMPLER_DIR}
                -DSTAGE_ENGINE=$<TARGET_FILE:Castine> -DSTAGE_PRODUCT=${_sampler_src} -DSTAGE_BANK=1202
                -DSTAGE_SAMPLES=${_sampler_tool} -P ${CMAKE_CURRENT_LIST_FILE}
            COMMAND ${CMAKE_COMMAND} -E touch ${_sampler_stamp}
            DEPENDS Castine ${_sampler_files} ${_sampler_tool} ${CMAKE_SOURCE_DIR}/tools/sfzwav.py ${CMAKE_CURRENT_LIST_FILE}
            COMMENT "Staging the sampler test product in ${TESSIV_STAGE_SAMPLER_DIR}"
            VERBATIM)
        add_custom_target(tessiv_stage_sampler ALL DEPENDS ${_sampler_stamp})
    endif()
endif()
