# Runs lv2info on the built bundle and checks its audio inputs and that the sidechain
# inputs, and only they, carry lv2:isSideChain, so that hosts offer them as the key input.
#   cmake -D BUNDLE=<bundle> -D URI=<uri> [-D INPUTS=4] [-D SIDECHAIN_PORTS="audio_in_3;audio_in_4"] -P CheckLv2Bundle.cmake
if (NOT DEFINED INPUTS)
    set (INPUTS 4)
endif()
if (NOT DEFINED SIDECHAIN_PORTS)
    set (SIDECHAIN_PORTS "audio_in_3;audio_in_4")
endif()
find_program (LV2INFO lv2info REQUIRED)
# lv2info reads the bundle beside LV2's core vocabulary (which names the plug-in classes),
# and nothing else: never an installed copy of the plug-in.
find_path (LV2_CORE_PARENT core.lv2/manifest.ttl PATHS /usr/lib/lv2 /usr/lib/x86_64-linux-gnu/lv2 /usr/local/lib/lv2
           NO_DEFAULT_PATH REQUIRED)
get_filename_component (bundleName "${BUNDLE}" NAME)
get_filename_component (bundleParent "${BUNDLE}" DIRECTORY)
set (searchPath "${bundleParent}/../lv2-check-path-${bundleName}")
file (REMOVE_RECURSE "${searchPath}")
file (MAKE_DIRECTORY "${searchPath}")
file (CREATE_LINK "${BUNDLE}" "${searchPath}/${bundleName}" SYMBOLIC)
file (CREATE_LINK "${LV2_CORE_PARENT}/core.lv2" "${searchPath}/core.lv2" SYMBOLIC)
set (ENV{LV2_PATH} "${searchPath}")
execute_process (COMMAND "${LV2INFO}" "${URI}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE info ERROR_VARIABLE err)
if (NOT rc EQUAL 0)
    message (FATAL_ERROR "lv2info failed (${rc}): ${err}")
endif()

# Filed as a spectral effect, and no mailbox made of an empty address.
if (NOT info MATCHES "\n[ \t]*Class:[ \t]+Spectral Plugin\n")
    string (REGEX MATCH "Class:[^\n]*" class "${info}")
    message (FATAL_ERROR "Expected the class Spectral Plugin, lv2info says '${class}'")
endif()
if (info MATCHES "Author Email:")
    string (REGEX MATCH "Author Email:[^\n]*" email "${info}")
    message (FATAL_ERROR "Expected no author email, lv2info says '${email}'")
endif()

# One entry per port: "Port N:" up to the next one.
string (REGEX REPLACE "\n[ \t]*Port ([0-9]+):" "\n@@PORT \\1:" info "${info}")
string (REPLACE ";" "," info "${info}")
string (REPLACE "@@PORT " ";" ports "${info}")

set (sidechainPorts "")
set (audioInputs 0)
foreach (port IN LISTS ports)
    if (port MATCHES "lv2core#AudioPort" AND port MATCHES "lv2core#InputPort")
        math (EXPR audioInputs "${audioInputs} + 1")
        if (port MATCHES "isSideChain")
            string (REGEX MATCH "Symbol:[ \t]+([a-z_0-9]+)" _ "${port}")
            list (APPEND sidechainPorts "${CMAKE_MATCH_1}")
        endif()
    endif()
endforeach()

if (NOT audioInputs EQUAL INPUTS)
    message (FATAL_ERROR "Expected ${INPUTS} audio inputs, found ${audioInputs}")
endif()
if (NOT "${sidechainPorts}" STREQUAL "${SIDECHAIN_PORTS}")
    message (FATAL_ERROR "Expected '${SIDECHAIN_PORTS}' marked as sidechain, found '${sidechainPorts}'")
endif()
message (STATUS "Sidechain ports: ${sidechainPorts}")

# Hosts list the parameters in the order the bundle gives them.
file (READ "${BUNDLE}/dsp.ttl" ttl)
string (REGEX MATCH "patch:writable[^;]*;" writable "${ttl}")
string (REGEX MATCHALL "plug:[A-Za-z0-9]+" order "${writable}")
string (REPLACE "plug:" "" order "${order}")
set (expected "dbEnable;dbBand8;dbBand16;dbBand32;dbLow;dbMid;dbHigh;dbIn;dbFormant;dbRelease;dbOut")
if (NOT order STREQUAL expected)
    message (FATAL_ERROR "Parameter order in the bundle is '${order}', expected '${expected}'")
endif()

# The bundle is valid LV2: lv2_validate (lv2-dev, with sord_validate from sordi) checks
# it against the LV2 vocabularies' own schemas and reports nothing.
find_program (LV2_VALIDATE lv2_validate REQUIRED)
find_program (SORD_VALIDATE sord_validate REQUIRED)
if (NOT EXISTS "${BUNDLE}/presets.ttl")
    message (FATAL_ERROR "No factory presets (presets.ttl) in ${BUNDLE}")
endif()
execute_process (COMMAND "${LV2_VALIDATE}" "${BUNDLE}/manifest.ttl" "${BUNDLE}/dsp.ttl" "${BUNDLE}/ui.ttl" "${BUNDLE}/presets.ttl"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if (NOT rc EQUAL 0 OR out MATCHES "error:" OR NOT out MATCHES "Found 0 errors")
    message (FATAL_ERROR "lv2_validate reports errors (${rc}):\n${out}")
endif()

# Every preset a host lists has a name.
file (READ "${BUNDLE}/manifest.ttl" manifest)
string (REPLACE ";" "," manifest "${manifest}")
string (REGEX REPLACE "\n\n+" ";" subjects "${manifest}")
foreach (subject IN LISTS subjects)
    if (subject MATCHES "pset:Preset" AND NOT subject MATCHES "rdfs:label \"[^\"]+\"")
        message (FATAL_ERROR "A preset without a label in the manifest:\n${subject}")
    endif()
endforeach()
message (STATUS "lv2_validate: no errors; presets all named")
