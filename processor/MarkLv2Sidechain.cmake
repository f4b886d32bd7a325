# Marks the sidechain bus's audio input ports lv2:isSideChain in a generated dsp.ttl,
# so that hosts such as Ardour offer them as a key input. JUCE writes each bus as a
# port group named after the bus and tags each port with "pg:group plug:<group> ;".
# Running it twice changes nothing.
if (NOT EXISTS "${TTL}")
    message (FATAL_ERROR "No LV2 manifest at ${TTL}")
endif()

file (READ "${TTL}" ttl)

string (REGEX MATCH "plug:(input_group_[0-9]+)[ \t\r\n]+a pg:InputGroup ;[ \t\r\n]+lv2:name \"Sidechain\"" groupMatch "${ttl}")
if (groupMatch STREQUAL "")
    message (FATAL_ERROR "No input group named Sidechain in ${TTL}")
endif()
set (group "${CMAKE_MATCH_1}")

if (NOT ttl MATCHES "lv2:isSideChain")
    string (REPLACE "pg:group plug:${group} ;" "pg:group plug:${group} ;\n\t\tlv2:portProperty lv2:isSideChain ;" ttl "${ttl}")
endif()

string (REGEX MATCHALL "lv2:portProperty lv2:isSideChain" marked "${ttl}")
list (LENGTH marked count)
if (NOT count EQUAL 2)
    message (FATAL_ERROR "Expected two sidechain ports in ${TTL}, marked ${count}")
endif()

file (WRITE "${TTL}" "${ttl}")
