# The plug-in wrappers are built from a patched copy of Debian's juce_audio_plugin_client
# module: patches/juce-7.0.5-plugin-client-state.patch makes the VST3 and LV2 wrappers
# check the state a host hands them, and patches/juce-7.0.5-plugin-client-scale.patch lets
# the editor tell a host's 100 % from no scale (each one's header says what and why). At configure time the
# module is copied into the build tree and patched there; the system's copy is never
# changed, and the repository holds only the patch. The wrapper targets then compile the
# copy, and every <juce_audio_plugin_client/...> include resolves to it.
# Included right after find_package (JUCE), before any plug-in target exists.

function (korvane_patch_juce_wrappers)
    # In this order: each applies to the module as the ones before it left it.
    set (korvanePatchFiles "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/patches/juce-7.0.5-plugin-client-state.patch"
                           "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/patches/juce-7.0.5-plugin-client-scale.patch")
    set (korvaneJuceClientModule "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set (korvanePatchedModulesDir "${CMAKE_BINARY_DIR}/juce-patched-modules")
    set (korvanePatchedClientModule "${korvanePatchedModulesDir}/juce_audio_plugin_client")

    if (NOT JUCE_VERSION VERSION_EQUAL "7.0.5")
        message (FATAL_ERROR "${korvanePatchFiles} are made for JUCE 7.0.5, found JUCE ${JUCE_VERSION}: "
                             "check whether this JUCE still needs them and update the patches.")
    endif()

    # Copy and patch again whenever the patch or the module changes, and only then, so that a
    # configure run alone rebuilds nothing.
    file (GLOB_RECURSE korvaneModuleFiles LIST_DIRECTORIES FALSE "${korvaneJuceClientModule}/*")
    list (SORT korvaneModuleFiles)
    set (korvaneWanted "")
    foreach (patchFile IN LISTS korvanePatchFiles)
        file (SHA256 "${patchFile}" hash)
        string (APPEND korvaneWanted "${hash} ")
    endforeach()
    foreach (file IN LISTS korvaneModuleFiles)
        file (SHA256 "${file}" hash)
        string (APPEND korvaneWanted " ${hash}")
    endforeach()
    set_property (DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${korvanePatchFiles})

    set (korvaneStampFile "${korvanePatchedModulesDir}/patched.stamp")
    set (korvaneStamp "")
    if (EXISTS "${korvaneStampFile}")
        file (READ "${korvaneStampFile}" korvaneStamp)
    endif()

    if (NOT korvaneStamp STREQUAL korvaneWanted OR NOT EXISTS "${korvanePatchedClientModule}")
        find_program (KORVANE_PATCH_PROGRAM patch REQUIRED)
        file (REMOVE_RECURSE "${korvanePatchedModulesDir}")
        file (MAKE_DIRECTORY "${korvanePatchedModulesDir}")
        file (COPY "${korvaneJuceClientModule}" DESTINATION "${korvanePatchedModulesDir}")
        # The module's files end their lines with CR LF and so do the patches' hunks: --binary
        # keeps them as they are. No fuzz: a hunk that does not match exactly is an error.
        foreach (patchFile IN LISTS korvanePatchFiles)
            execute_process (
                COMMAND "${KORVANE_PATCH_PROGRAM}" --binary --batch --forward --fuzz=0 --no-backup-if-mismatch
                        -p1 -i "${patchFile}"
                WORKING_DIRECTORY "${korvanePatchedModulesDir}"
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
            if (NOT result EQUAL 0)
                file (REMOVE_RECURSE "${korvanePatchedModulesDir}")
                message (FATAL_ERROR "${patchFile} does not apply to ${korvaneJuceClientModule}:\n${output}")
            endif()
        endforeach()
        file (WRITE "${korvaneStampFile}" "${korvaneWanted}")
        message (STATUS "JUCE's plug-in wrappers patched in ${korvanePatchedClientModule}")
    endif()

    # The wrapper targets (juce_audio_plugin_client_VST3, _LV2, _Standalone, ...) are interface
    # libraries whose sources are the module's files: point them at the copy.
    foreach (target IN ITEMS juce_audio_plugin_client_utils juce_audio_plugin_client_AAX juce_audio_plugin_client_AU
                             juce_audio_plugin_client_AUv3 juce_audio_plugin_client_LV2 juce_audio_plugin_client_Standalone
                             juce_audio_plugin_client_Unity juce_audio_plugin_client_VST juce_audio_plugin_client_VST3)
        if (NOT TARGET ${target})
            continue()
        endif()
        get_target_property (sources ${target} INTERFACE_SOURCES)
        set (patchedSources)
        foreach (source IN LISTS sources)
            string (FIND "${source}" "${korvaneJuceClientModule}/" at)
            if (NOT at EQUAL 0)
                message (FATAL_ERROR "${target} compiles ${source}, which is not in ${korvaneJuceClientModule}")
            endif()
            string (REPLACE "${korvaneJuceClientModule}/" "${korvanePatchedClientModule}/" source "${source}")
            list (APPEND patchedSources "${source}")
        endforeach()
        set_property (TARGET ${target} PROPERTY INTERFACE_SOURCES "${patchedSources}")
    endforeach()

    # The wrappers also include the module's files by <juce_audio_plugin_client/...>: every
    # JUCE module's include folder is preceded by the one holding the copy, so that each
    # translation unit sees one module, the patched one.
    get_property (korvaneJuceModules GLOBAL PROPERTY _juce_module_names)
    if (NOT "juce_audio_plugin_client" IN_LIST korvaneJuceModules)
        message (FATAL_ERROR "JUCE's module list does not name juce_audio_plugin_client: cannot patch its wrappers")
    endif()
    foreach (module IN LISTS korvaneJuceModules)
        get_target_property (includes ${module} INTERFACE_INCLUDE_DIRECTORIES)
        set_property (TARGET ${module} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${korvanePatchedModulesDir}" ${includes})
    endforeach()
    set_property (TARGET juce_audio_plugin_client PROPERTY INTERFACE_JUCE_MODULE_PATH "${korvanePatchedModulesDir}")
endfunction()

korvane_patch_juce_wrappers()
