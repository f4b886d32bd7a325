# Runs a fuzzer over every input in a regression folder (no fuzzing, each input once).
file (GLOB inputs LIST_DIRECTORIES false "${DIR}/*")
list (FILTER inputs EXCLUDE REGEX "/README[^/]*$")
list (LENGTH inputs count)

if (count EQUAL 0)
    message (STATUS "no regression inputs in ${DIR}")
    return()
endif()

execute_process (COMMAND "${FUZZER}" -runs=1 ${inputs} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if (NOT rc EQUAL 0)
    message (FATAL_ERROR "${FUZZER} failed on a regression input:\n${out}")
endif()
message (STATUS "${count} regression inputs replayed cleanly")
