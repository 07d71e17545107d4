# The JUCE side of Pelmor: the processor, its embedded resources and the two
# deliverables (Pelmor.vst3 and the program Pelmor).
#
# JUCE compiles once, into the plug-in's shared-code target `Pelmor`, which the
# VST3, the standalone program and the processor tests all link. A sanitizer
# build has no plug-in: with PELMOR_SANITIZE_PROGRAM it has the program alone;
# with PELMOR_PROCESSOR_TSAN (the thread test) or PELMOR_FUZZ (the state fuzzer)
# it compiles the few JUCE modules the processor needs into
# `pelmor_processor_tsan` (named for its first use) instead.

find_package (JUCE CONFIG REQUIRED)

set (PELMOR_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# The processor's own sources (the JUCE layer over the engine core).
set (PELMOR_PROCESSOR_SOURCES
    ${PELMOR_ROOT}/engine/PelmorProcessor.cpp
    ${PELMOR_ROOT}/engine/Parameters.cpp
    ${PELMOR_ROOT}/engine/Presets.cpp)

# The editor's sources: every .cpp in editor/ (one component a file pair), and in
# editor/x11/ the pieces that route around JUCE's X11 layer.
file (GLOB PELMOR_EDITOR_SOURCES CONFIGURE_DEPENDS ${PELMOR_ROOT}/editor/*.cpp ${PELMOR_ROOT}/editor/x11/*.cpp)

# Every file in resources/ is compiled in, reachable through PelmorBinaryData.
file (GLOB PELMOR_RESOURCE_FILES CONFIGURE_DEPENDS ${PELMOR_ROOT}/resources/*)
juce_add_binary_data (pelmor_resources
    HEADER_NAME PelmorBinaryData.h
    NAMESPACE PelmorBinaryData
    SOURCES ${PELMOR_RESOURCE_FILES})

# Module settings shared by every JUCE compile of the project.
set (PELMOR_JUCE_DEFINITIONS
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

# Our own files warn; JUCE's module sources in the same targets keep JUCE's flags.
set_source_files_properties (${PELMOR_PROCESSOR_SOURCES} ${PELMOR_EDITOR_SOURCES} PROPERTIES COMPILE_OPTIONS "${PELMOR_WARNINGS}")

set (PELMOR_PROCESSOR_LINK pelmor_engine_core pelmor_safe_xml vessaro_pattern pelmor_resources)

# Under a sanitizer the program alone: the VST3 and its SDK would only cost build time.
set (PELMOR_FORMATS VST3 Standalone)
if (PELMOR_SANITIZE)
    set (PELMOR_FORMATS Standalone)
endif()

if (NOT PELMOR_SANITIZE OR PELMOR_SANITIZE_PROGRAM)
    juce_add_plugin (Pelmor
        PRODUCT_NAME "Pelmor"
        COMPANY_NAME "Vessaro Audio"
        PLUGIN_MANUFACTURER_CODE Vsro
        PLUGIN_CODE Plmr
        VERSION 1.0.3
        FORMATS ${PELMOR_FORMATS}
        VST3_CATEGORIES Fx Dynamics
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT TRUE
        NEEDS_MIDI_OUTPUT TRUE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS TRUE
        COPY_PLUGIN_AFTER_BUILD FALSE)

    # JUCE's VST 3 wrapper, mended where it routes the editors' events through the host's run loop.
    if (TARGET Pelmor_VST3)
        include (${CMAKE_CURRENT_LIST_DIR}/Vst3Wrapper.cmake)
    endif()

    target_sources (Pelmor PRIVATE ${PELMOR_PROCESSOR_SOURCES} ${PELMOR_EDITOR_SOURCES})
    target_include_directories (Pelmor PUBLIC ${PELMOR_ROOT}/engine ${PELMOR_ROOT}/editor)
    target_compile_definitions (Pelmor PUBLIC ${PELMOR_JUCE_DEFINITIONS})
    target_link_libraries (Pelmor
        PRIVATE
            juce::juce_audio_utils
            juce::juce_audio_plugin_client
            juce::juce_gui_extra
        PUBLIC
            ${PELMOR_PROCESSOR_LINK}
            juce::juce_recommended_config_flags)

    # What code outside the plug-in (the tests) needs to use the shared code:
    # the same headers and module settings, without compiling JUCE again.
    add_library (pelmor_processor INTERFACE)
    target_link_libraries (pelmor_processor INTERFACE Pelmor)
    target_include_directories (pelmor_processor INTERFACE $<TARGET_PROPERTY:Pelmor,INCLUDE_DIRECTORIES>)
    target_compile_definitions (pelmor_processor INTERFACE $<TARGET_PROPERTY:Pelmor,COMPILE_DEFINITIONS>)

    add_subdirectory (${PELMOR_ROOT}/standalone ${CMAKE_BINARY_DIR}/standalone)
elseif (PELMOR_PROCESSOR_TSAN OR PELMOR_FUZZ)
    add_library (pelmor_processor_tsan STATIC ${PELMOR_PROCESSOR_SOURCES} ${PELMOR_EDITOR_SOURCES})
    target_include_directories (pelmor_processor_tsan PUBLIC ${PELMOR_ROOT}/engine ${PELMOR_ROOT}/editor)
    target_compile_definitions (pelmor_processor_tsan PUBLIC
        ${PELMOR_JUCE_DEFINITIONS}
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=0)
    target_link_libraries (pelmor_processor_tsan
        PRIVATE juce::juce_audio_processors
        PUBLIC ${PELMOR_PROCESSOR_LINK} juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

    add_library (pelmor_processor INTERFACE)
    target_link_libraries (pelmor_processor INTERFACE pelmor_processor_tsan)
    target_include_directories (pelmor_processor INTERFACE $<TARGET_PROPERTY:pelmor_processor_tsan,INCLUDE_DIRECTORIES>)
    target_compile_definitions (pelmor_processor INTERFACE $<TARGET_PROPERTY:pelmor_processor_tsan,COMPILE_DEFINITIONS>)
endif()
