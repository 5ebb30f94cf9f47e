# Unity builds: a target's sources compiled a few at a time as one translation unit, so
# the headers they share are parsed, and their inline functions and templates compiled,
# once per batch instead of once per file (most of a sanitized debug build's time).
# CMake's own unity files include the sources by absolute path, which makes every batch
# of a fresh clone miss the compiler cache; these include them by their path relative to
# the batch file, the same in every checkout whose build tree lies at the same place in it.
# A source with compile definitions or options of its own, one that goes without the
# precompiled header, a C source and one marked SKIP_UNITY_BUILD_INCLUSION compile alone.

# The shipped build (optimized, no sanitizer) compiles file by file. A batch is one object
# of its static library, linked whole when any of its symbols is needed: a plug-in that
# needs one source of a batch takes its neighbours too, with the parsers and device
# libraries they use (the effects grew to two to four times their size), and its hot
# code lies elsewhere, which changes its speed. The batches pay where compiles cost
# most, in the debug and sanitized trees, whose binaries are not shipped.
if(TESSIV_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(TESSIV_UNITY_DEFAULT ON)
else()
    set(TESSIV_UNITY_DEFAULT OFF)
endif()
option(TESSIV_UNITY_BUILD "Compile each target's sources in batches (unity build)" ${TESSIV_UNITY_DEFAULT})
set(TESSIV_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

# Sources whose file-local helpers or names clash with a neighbour's in a batch (the
# same helper name in two files' anonymous namespaces, or a local name that makes a
# call ambiguous): they compile alone. Paths from the top of the tree.
set(TESSIV_UNITY_ALONE
    engine/slots/ISlotSettings.cpp
    engine/samplefiles/InternalReader.cpp
    engine/sfz/SFZFileSource.cpp
    gui/toolkit/CViewContainer.cpp
    gui/editor/XMLGUIPoolDeviceElements.cpp
    gui/controls/CPictureData.cpp
    gui/kv01/KV01ScrollViewPageController.cpp
    gui/curveeditors/KV01CurveEditorDraw.cpp
    gui/curveeditors/KV01StepEditorMouse.cpp
    plugins/synth/chips/opl/OPLXEmu.cpp
    plugins/effects/kestrovan/convolution/Karatsuba16Way.cpp
    plugins/effects/kestrovan/convolution/ShortMasters.cpp
    plugins/effects/impulsar/RoomConvolverPost.cpp
    plugins/effects/kestrovan/fourier/RealOdd.cpp
    hosts/clap/ClapParams.cpp
    hosts/common/VEXAWrapperLibrary.cpp
    hosts/standalone/DeviceManager.cpp
    hosts/standalone/shell/SamplerApplication.cpp
    tools/tvk-cli/MidiCommands.cpp
    tests/TVK/ParameterInfoTest.cpp
    tests/engine/banks/SetupTests.cpp
    tests/engine/presetdb/PresetDatabaseTests.cpp
    tests/engine/sfz/instrument/FileLoadTest.cpp
    tests/gui/toolkit/FrameRoutingTests.cpp
    tests/gui/toolkit/TextEditTests.cpp
    tests/gui/controls/KeyboardControlsTests.cpp
    tests/gui/kv01/AssignmentMapTests.cpp
    tests/gui/modviews/HandleTests.cpp
    tests/gui/curveeditors/WaveEditorTests.cpp
    tests/plugins/synth/chips/DcsgTest.cpp
    tests/plugins/synth/daskell/SubControllerTests.cpp
    tests/hosts/standalone/EngineHostTest.cpp
    gui/curveeditors/KV01CurveEditorModelDraw.cpp
    gui/curveeditors/KV01WaveEditorEditor.cpp
    plugins/effects/kestrovan/convolution/VardecayMaster.cpp
    plugins/effects/kestrovan/convolution/LongMasters.cpp
    plugins/effects/kestrovan/fourier/SplitFft.cpp
    hosts/clap/ClapState.cpp
    tests/gui/toolkit/MenuScrollTests.cpp
    tests/gui/controls/MenuWrapperTests.cpp
    tests/gui/kv01/TagSelectionTests.cpp
    tests/plugins/synth/chips/OplBadInputTest.cpp
    tests/hosts/standalone/MIDITest.cpp
    gui/curveeditors/KV01StepEditorDrawing.cpp
    tests/gui/controls/OptionMenu2Tests.cpp
    tests/plugins/synth/chips/OplRegistersTest.cpp
    tests/hosts/standalone/SMPLModuleTest.cpp
)
# Libraries compiled file by file: in each, one helper name recurs in several files.
set(TESSIV_UNITY_ALONE_TARGETS gui_controls_tests chips_tests vst3_conformance)

# tessiv_unity_target(<target> <shared>): <shared> lists the sources that another
# target of the same folder compiles too; their properties are the folder's, so none
# can be marked as taken into a batch.
function(tessiv_unity_target target shared)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(NOT sources OR target IN_LIST TESSIV_UNITY_ALONE_TARGETS)
        return()
    endif()
    set(batchable "")
    foreach(source ${sources})
        if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
            continue()
        endif()
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${source_dir}/${source}")
        endif()
        set(alone FALSE)
        foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                         SKIP_PRECOMPILE_HEADERS SKIP_UNITY_BUILD_INCLUSION GENERATED HEADER_FILE_ONLY)
            get_source_file_property(value "${source}" TARGET_DIRECTORY ${target} ${property})
            if(value)
                set(alone TRUE)
            endif()
        endforeach()
        file(RELATIVE_PATH from_top "${CMAKE_SOURCE_DIR}" "${source}")
        if(from_top IN_LIST TESSIV_UNITY_ALONE OR source IN_LIST shared)
            set(alone TRUE)
        endif()
        if(NOT alone AND EXISTS "${source}")
            list(APPEND batchable "${source}")
        endif()
    endforeach()
    list(LENGTH batchable count)
    if(count LESS 2)
        return()
    endif()
    set(dir "${CMAKE_BINARY_DIR}/unity/${target}")
    set(batch_sources "")
    math(EXPR last "${count} - 1")
    foreach(first RANGE 0 ${last} ${TESSIV_UNITY_BATCH})
        list(SUBLIST batchable ${first} ${TESSIV_UNITY_BATCH} batch)
        set(text "")
        foreach(source ${batch})
            # Sources from outside the tree (packages) keep their absolute path.
            set(relative "${source}")
            cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${source}" NORMALIZE inside)
            if(inside)
                file(RELATIVE_PATH relative "${dir}" "${source}")
            endif()
            string(APPEND text "#include \"${relative}\"\n")
        endforeach()
        math(EXPR index "${first} / ${TESSIV_UNITY_BATCH}")
        set(file "${dir}/batch_${index}.cpp")
        # Written only when it changes, so that a configure run rebuilds nothing.
        set(old "")
        if(EXISTS "${file}")
            file(READ "${file}" old)
        endif()
        if(NOT old STREQUAL text)
            file(WRITE "${file}" "${text}")
        endif()
        list(APPEND batch_sources "${file}")
    endforeach()
    set_source_files_properties(${batchable} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${batch_sources})
    # GCC takes an included source for a header, where a type that uses a file-local
    # type is worth a warning; in a source it is not.
    set_source_files_properties(${batch_sources} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
endfunction()

# tessiv_unity_in_directory(<dir>): every compiled target made in <dir> and below.
function(tessiv_unity_in_directory top)
    if(NOT TESSIV_UNITY_BUILD)
        return()
    endif()
    tessiv_directories_below(${top} dirs)
    foreach(dir ${dirs})
        tessiv_unity_one_directory(${dir})
    endforeach()
endfunction()

# The targets made in one folder: the sources two of them compile are found first.
function(tessiv_unity_one_directory dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    set(compiled "")
    set(seen "")
    set(shared "")
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
            continue()
        endif()
        list(APPEND compiled ${target})
        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        foreach(source ${sources})
            if(NOT IS_ABSOLUTE "${source}")
                set(source "${source_dir}/${source}")
            endif()
            if(source IN_LIST seen)
                list(APPEND shared "${source}")
            else()
                list(APPEND seen "${source}")
            endif()
        endforeach()
    endforeach()
    foreach(target ${compiled})
        tessiv_unity_target(${target} "${shared}")
    endforeach()
endfunction()
