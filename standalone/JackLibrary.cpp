#include "JackLibrary.h"

#include <type_traits>

namespace korvane
{
namespace
{
void quiet (const char*) {}

JackLibrary load()
{
    // Never closed: at exit libjack may still hold threads and memory of its own, and
    // code unloaded under them would crash, or hide from a leak report whose leak it is.
    static auto& library = *new juce::DynamicLibrary();
    JackLibrary j;
    if (! library.open ("libjack.so.0") && ! library.open ("libjack.so"))
        return j;

    bool all = true;
    auto find = [&all] (auto& function, const char* name)
    {
        function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (library.getFunction (name));
        all = all && function != nullptr;
    };
    find (j.clientOpen, "jack_client_open");
    find (j.clientClose, "jack_client_close");
    find (j.activate, "jack_activate");
    find (j.deactivate, "jack_deactivate");
    find (j.portRegister, "jack_port_register");
    find (j.portGetBuffer, "jack_port_get_buffer");
    find (j.portName, "jack_port_name");
    find (j.connect, "jack_connect");
    find (j.getPorts, "jack_get_ports");
    find (j.free, "jack_free");
    find (j.getSampleRate, "jack_get_sample_rate");
    find (j.getBufferSize, "jack_get_buffer_size");
    find (j.setProcessCallback, "jack_set_process_callback");
    find (j.onInfoShutdown, "jack_on_info_shutdown");
    find (j.setErrorFunction, "jack_set_error_function");
    find (j.setInfoFunction, "jack_set_info_function");
    find (j.midiEventCount, "jack_midi_get_event_count");
    find (j.midiEventGet, "jack_midi_event_get");
    j.loaded = all;

    // Otherwise libjack writes to the terminal every time it finds no server.
    if (all)
    {
        j.setErrorFunction (quiet);
        j.setInfoFunction (quiet);
    }
    return j;
}
} // namespace

const JackLibrary& JackLibrary::get()
{
    static const JackLibrary jack = load();
    return jack;
}

jack_client_t* openJackClient (const JackLibrary& jack, const juce::String& name)
{
    if (! jack.loaded)
        return nullptr;
    jack_status_t status {};
    return jack.clientOpen (name.toRawUTF8(), JackNoStartServer, &status);
}

bool jackServerRunning()
{
    const auto& jack = JackLibrary::get();
    auto* probe = openJackClient (jack, "korvane-probe");
    if (probe == nullptr)
        return false;
    jack.clientClose (probe);
    return true;
}
} // namespace korvane
