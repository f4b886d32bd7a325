# korvane-vst3-presets run into a folder that holds a preset file of an older name and a
# file of another kind: the old preset goes, the other file stays, and the folder ends
# with the same preset files as the build's own.
#   cmake -D TOOL=<korvane-vst3-presets> -D BUNDLE=<Korvane.vst3> -D DIR=<scratch folder>
#         -D REFERENCE=<the build's preset folder> -P CheckVst3PresetWriter.cmake
file (REMOVE_RECURSE "${DIR}")
file (MAKE_DIRECTORY "${DIR}")
file (WRITE "${DIR}/An Older Name.vstpreset" "a preset since renamed")
file (WRITE "${DIR}/notes.txt" "not a preset")

execute_process (COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0 TSAN_OPTIONS=report_bugs=0
                         "${TOOL}" "${BUNDLE}" "${DIR}"
                 RESULT_VARIABLE status)
if (NOT status EQUAL 0)
    message (FATAL_ERROR "korvane-vst3-presets failed (${status})")
endif()
if (EXISTS "${DIR}/An Older Name.vstpreset")
    message (FATAL_ERROR "The preset of an older name is still there")
endif()
if (NOT EXISTS "${DIR}/notes.txt")
    message (FATAL_ERROR "A file that is not a preset was removed")
endif()

file (GLOB written RELATIVE "${DIR}" "${DIR}/*.vstpreset")
file (GLOB expected RELATIVE "${REFERENCE}" "${REFERENCE}/*.vstpreset")
list (SORT written)
list (SORT expected)
if (NOT written STREQUAL expected OR written STREQUAL "")
    message (FATAL_ERROR "Written: ${written}\nExpected: ${expected}")
endif()
file (REMOVE_RECURSE "${DIR}")
