# Pelmor.vst3 compiles JUCE's VST 3 wrapper from a copy made here at configure time, in place
# of the module's juce_audio_plugin_client_VST3.cpp. The copy differs from JUCE 7.0.5's
# VST3/juce_VST3_Wrapper.cpp in one statement, in EventHandler::unregisterHandlerForFrame:
#
# On Linux one EventHandler serves every editor of the process. It keeps the host run loop of
# each attached view in a multiset and attaches all of JUCE's descriptors (its X connection,
# its message queue) to the first. A view removed takes its loop out with
# `hostRunLoops.erase (runLoop)`, which erases every equal entry: when the views share the
# host's loop, as hosts give them, the first view to go detaches JUCE from the loop for all,
# and every other editor stops painting and takes no input until another view attaches.
# The copy erases the one entry of the view that went. (Its lines also end in LF where JUCE's
# end in CRLF, as CMake reads them.)
#
# Configuring fails when JUCE's text is not found once, so a JUCE update cannot drop this
# unnoticed; the copy is made again whenever JUCE's file changes.

get_target_property (PELMOR_JUCE_MODULES juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set (PELMOR_JUCE_VST3_CLIENT ${PELMOR_JUCE_MODULES}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp)
set (PELMOR_JUCE_VST3_WRAPPER ${PELMOR_JUCE_MODULES}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp)
set (PELMOR_VST3_WRAPPER ${CMAKE_BINARY_DIR}/vst3_wrapper/juce_VST3_Wrapper.cpp)

set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PELMOR_JUCE_VST3_WRAPPER})
file (READ ${PELMOR_JUCE_VST3_WRAPPER} pelmor_wrapper_text)

set (pelmor_erase_every "hostRunLoops.erase (runLoop)")
set (pelmor_erase_one "if (const auto found = hostRunLoops.find (runLoop); found != hostRunLoops.end()) hostRunLoops.erase (found)")
string (FIND "${pelmor_wrapper_text}" "${pelmor_erase_every}" pelmor_first)
string (FIND "${pelmor_wrapper_text}" "${pelmor_erase_every}" pelmor_last REVERSE)
if (pelmor_first EQUAL -1 OR NOT pelmor_first EQUAL pelmor_last)
    message (FATAL_ERROR "cmake/Vst3Wrapper.cmake: `${pelmor_erase_every}` is not in ${PELMOR_JUCE_VST3_WRAPPER} "
                         "exactly once. See whether this JUCE still erases every entry of a run loop there, "
                         "and mend or drop the copy.")
endif()
string (REPLACE "${pelmor_erase_every}" "${pelmor_erase_one}" pelmor_wrapper_text "${pelmor_wrapper_text}")

# Written through configure_file so that an unchanged copy keeps its time and is not compiled again.
file (WRITE ${CMAKE_BINARY_DIR}/vst3_wrapper/juce_VST3_Wrapper.cpp.in "${pelmor_wrapper_text}")
configure_file (${CMAKE_BINARY_DIR}/vst3_wrapper/juce_VST3_Wrapper.cpp.in ${PELMOR_VST3_WRAPPER} COPYONLY)

# The copy includes JUCE's files beside it by relative paths ("../utility/..."), found from
# JUCE's VST3 folder.
set_source_files_properties (${PELMOR_VST3_WRAPPER} PROPERTIES
    INCLUDE_DIRECTORIES ${PELMOR_JUCE_MODULES}/juce_audio_plugin_client/VST3)

get_target_property (pelmor_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list (FIND pelmor_client_sources ${PELMOR_JUCE_VST3_CLIENT} pelmor_client_at)
if (pelmor_client_at EQUAL -1)
    message (FATAL_ERROR "cmake/Vst3Wrapper.cmake: JUCE's target juce_audio_plugin_client_VST3 no longer "
                         "compiles ${PELMOR_JUCE_VST3_CLIENT}; see how this JUCE brings its VST 3 wrapper in.")
endif()
list (REMOVE_AT pelmor_client_sources ${pelmor_client_at})
list (INSERT pelmor_client_sources ${pelmor_client_at} ${PELMOR_VST3_WRAPPER})
set_target_properties (juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${pelmor_client_sources}")
