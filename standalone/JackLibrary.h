#pragma once

#include <juce_core/juce_core.h>

#include <jack/jack.h>
#include <jack/midiport.h>

namespace korvane
{
// The functions of libjack that the Standalone uses, looked up once, when first needed:
// the program links no libjack, so it runs where JACK is not installed. `loaded` is false
// when the library or any of them is missing. libjack's messages to the terminal are
// silenced.
struct JackLibrary
{
    decltype (&::jack_client_open) clientOpen = nullptr;
    decltype (&::jack_client_close) clientClose = nullptr;
    decltype (&::jack_activate) activate = nullptr;
    decltype (&::jack_deactivate) deactivate = nullptr;
    decltype (&::jack_port_register) portRegister = nullptr;
    decltype (&::jack_port_get_buffer) portGetBuffer = nullptr;
    decltype (&::jack_port_name) portName = nullptr;
    decltype (&::jack_connect) connect = nullptr;
    decltype (&::jack_get_ports) getPorts = nullptr;
    decltype (&::jack_free) free = nullptr;
    decltype (&::jack_get_sample_rate) getSampleRate = nullptr;
    decltype (&::jack_get_buffer_size) getBufferSize = nullptr;
    decltype (&::jack_set_process_callback) setProcessCallback = nullptr;
    decltype (&::jack_on_info_shutdown) onInfoShutdown = nullptr;
    decltype (&::jack_set_error_function) setErrorFunction = nullptr;
    decltype (&::jack_set_info_function) setInfoFunction = nullptr;
    decltype (&::jack_midi_get_event_count) midiEventCount = nullptr;
    decltype (&::jack_midi_event_get) midiEventGet = nullptr;
    bool loaded = false;

    static const JackLibrary& get();
};

// A client of a running server, never one that starts a server; null when there is none
// or libjack is missing.
jack_client_t* openJackClient (const JackLibrary& jack, const juce::String& name);

// True when libjack is installed and a server answers.
bool jackServerRunning();
} // namespace korvane
