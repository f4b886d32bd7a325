# Finishes the LV2 bundle that JUCE's generator wrote, so that hosts offer the sidechain
# as a key input and lv2_validate finds nothing wrong. Hosts see the same plug-in: the
# URI, ports, parameters, state and UI are unchanged. Running it twice changes nothing.
#   cmake -D BUNDLE=<Korvane.lv2> -P FinishLv2Bundle.cmake
#   cmake -D BUNDLE=<Korvane Split.lv2> -D SIDECHAIN=OFF -P FinishLv2Bundle.cmake   (no sidechain bus)
if (NOT DEFINED SIDECHAIN)
    set (SIDECHAIN ON)
endif()
foreach (file dsp.ttl ui.ttl manifest.ttl)
    if (NOT EXISTS "${BUNDLE}/${file}")
        message (FATAL_ERROR "No ${file} in ${BUNDLE}")
    endif()
endforeach()

# dsp.ttl ----------------------------------------------------------------------------
file (READ "${BUNDLE}/dsp.ttl" ttl)

# JUCE writes each bus as a port group named after the bus and tags each of its ports
# with "pg:group plug:<group> ;". The sidechain's ports are marked as a side chain, both
# ways hosts look for it: lv2:isSideChain (Ardour) and pg:sideChainOf the main input
# (Carla, Zrythm).
function (group_named name out)
    string (REGEX MATCH "plug:([a-z]+_group_[0-9]+)[ \t\r\n]+a pg:InputGroup ;[ \t\r\n]+lv2:name \"${name}\"" match "${ttl}")
    if (match STREQUAL "")
        message (FATAL_ERROR "No input group named ${name} in ${BUNDLE}/dsp.ttl")
    endif()
    set (${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
if (SIDECHAIN)
    group_named ("Input" mainGroup)
    group_named ("Sidechain" sideGroup)

    string (REGEX REPLACE "\n\t\t(lv2:portProperty lv2:isSideChain|pg:sideChainOf plug:[a-z_0-9]+) ;" "" ttl "${ttl}")
    string (REPLACE "pg:group plug:${sideGroup} ;"
                    "pg:group plug:${sideGroup} ;\n\t\tlv2:portProperty lv2:isSideChain ;\n\t\tpg:sideChainOf plug:${mainGroup} ;"
                    ttl "${ttl}")

    foreach (mark "lv2:portProperty lv2:isSideChain" "pg:sideChainOf plug:${mainGroup}")
        string (REGEX MATCHALL "${mark}" marked "${ttl}")
        list (LENGTH marked count)
        if (NOT count EQUAL 2)
            message (FATAL_ERROR "Expected two sidechain ports in ${BUNDLE}/dsp.ttl with ${mark}, found ${count}")
        endif()
    endforeach()
endif()

# The switch parameters carry port properties, which only ports may have; their On and
# Off scale points stay.
string (REGEX REPLACE "\n\tlv2:portProperty lv2:enumeration , lv2:toggled ;" "" ttl "${ttl}")

# The plug-in's class, which hosts file it under: a vocoder shapes one sound's spectrum by
# another's, a spectral effect (the VST3 category stays Fx). The maintainer and release
# belong to a doap:Project, which the plug-in also is.
string (REGEX REPLACE "\n\ta lv2:Plugin( , doap:Project)? ;" "\n\ta lv2:Plugin , lv2:SpectralPlugin , doap:Project ;" ttl "${ttl}")
# The maker has no public address: no mailbox, rather than the empty one the generator
# writes (which a reader resolves to the bundle's own file).
string (REGEX REPLACE "\n\t\tfoaf:mbox <> ;" "" ttl "${ttl}")

file (WRITE "${BUNDLE}/dsp.ttl" "${ttl}")

# ui.ttl -----------------------------------------------------------------------------
# noUserResize is a feature and the options interface is extension data: the generator
# lists each in the other's place as well. The correct entries stay.
file (READ "${BUNDLE}/ui.ttl" ui)
string (REGEX REPLACE "(lv2:extensionData[^;]*)ui:noUserResize ,[ \t\r\n]+" "\\1" ui "${ui}")
string (REGEX REPLACE "(lv2:optionalFeature[^;]*)opts:interface ,[ \t\r\n]+" "\\1" ui "${ui}")
file (WRITE "${BUNDLE}/ui.ttl" "${ui}")

# manifest.ttl -----------------------------------------------------------------------
# The generator turns the plug-in's single unnamed program into a preset with an empty
# label that selects program 0 and so does nothing; hosts list it as a blank entry.
file (READ "${BUNDLE}/manifest.ttl" manifest)
string (REGEX REPLACE "\n<[^>\n]*:preset[0-9]+>\n\ta pset:Preset ;[^\n]*\n(\t[^\n]*\n)*\trdfs:label \"\" ;\n(\t[^\n]*\n)*" "" manifest "${manifest}")
if (manifest MATCHES "rdfs:label \"\"")
    message (FATAL_ERROR "An unnamed preset is left in ${BUNDLE}/manifest.ttl")
endif()
file (WRITE "${BUNDLE}/manifest.ttl" "${manifest}")
