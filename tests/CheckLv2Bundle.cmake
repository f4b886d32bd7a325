# Runs lv2info on the built bundle and checks that the two sidechain inputs, and only
# they, carry lv2:isSideChain, so that hosts offer them as the key input.
find_program (LV2INFO lv2info REQUIRED)
get_filename_component (bundleParent "${BUNDLE}" DIRECTORY)
set (ENV{LV2_PATH} "${bundleParent}")
execute_process (COMMAND "${LV2INFO}" "${URI}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE info ERROR_VARIABLE err)
if (NOT rc EQUAL 0)
    message (FATAL_ERROR "lv2info failed (${rc}): ${err}")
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

if (NOT audioInputs EQUAL 4)
    message (FATAL_ERROR "Expected four audio inputs, found ${audioInputs}")
endif()
if (NOT sidechainPorts STREQUAL "audio_in_3;audio_in_4")
    message (FATAL_ERROR "Expected audio_in_3 and audio_in_4 marked as sidechain, found '${sidechainPorts}'")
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
