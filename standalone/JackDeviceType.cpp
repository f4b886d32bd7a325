#include "JackDeviceType.h"

#include "BlockMidi.h"
#include "JackLibrary.h"
#include "MessageThreadWake.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace korvane
{
namespace
{
const juce::String serverDeviceName ("JACK server");

class JackDevice final : public juce::AudioIODevice
{
public:
    JackDevice (const JackPorts& portsToMake, std::function<void()> whenServerStops)
        : AudioIODevice (serverDeviceName, jackTypeName), ports (portsToMake), serverStopped (std::move (whenServerStops))
    {
        client = openJackClient (jack, ports.clientName);
        if (client == nullptr)
        {
            lastError = "No JACK server is running";
            return;
        }

        // The ports exist from here on, so a patchbay can connect them before audio runs.
        for (auto& port : ports.inputs)
            inputPorts.push_back (jack.portRegister (client, port.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        for (auto& port : ports.outputs)
            outputPorts.push_back (jack.portRegister (client, port.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        if (ports.midiInput.isNotEmpty())
            midiPort = jack.portRegister (client, ports.midiInput.toRawUTF8(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    }

    ~JackDevice() override
    {
        close();
        if (client != nullptr)
            jack.clientClose (client);
    }

    juce::StringArray getOutputChannelNames() override { return ports.outputs; }
    juce::StringArray getInputChannelNames() override { return ports.inputs; }

    // JACK's rate and period are the server's; a client takes them as they are.
    juce::Array<double> getAvailableSampleRates() override
    {
        return live() ? juce::Array<double> { (double) jack.getSampleRate (client) } : juce::Array<double>();
    }
    juce::Array<int> getAvailableBufferSizes() override
    {
        return live() ? juce::Array<int> { (int) jack.getBufferSize (client) } : juce::Array<int>();
    }
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        close();
        if (! live())
            return lastError = "No JACK server is running";

        activeInputs = activeOf (inputs, inputPorts, activeInputPorts);
        activeOutputs = activeOf (outputs, outputPorts, activeOutputPorts);
        inputData.assign (activeInputPorts.size(), nullptr);
        outputData.assign (activeOutputPorts.size(), nullptr);
        blockInputData.assign (activeInputPorts.size(), nullptr);
        blockOutputData.assign (activeOutputPorts.size(), nullptr);
        rate = (double) jack.getSampleRate (client);
        period = (int) jack.getBufferSize (client);

        jack.setProcessCallback (client, process, this);
        jack.onInfoShutdown (client, shutdown, this);
        if (jack.activate (client) != 0)
            return lastError = "The JACK server did not start Korvane's client";

        opened = true;
        joinSoundCard();
        lastError.clear();
        return {};
    }

    void close() override
    {
        stop();
        if (opened && ! stopped.load())
            jack.deactivate (client);
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == nullptr || newCallback == callback.load())
            return;
        stop();
        newCallback->audioDeviceAboutToStart (this);
        callback.store (newCallback);
    }

    void stop() override
    {
        // Once the pointer is cleared, a period that already took the old callback is
        // waited for; later periods see none.
        auto* old = callback.exchange (nullptr);
        while (inPeriod.load())
            std::this_thread::yield();
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback.load() != nullptr; }
    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return opened ? period : getAvailableBufferSizes().getFirst(); }
    double getCurrentSampleRate() override { return opened ? rate : getAvailableSampleRates().getFirst(); }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    // A client whose server is still there.
    bool live() const { return client != nullptr && ! stopped.load(); }

    static juce::BigInteger activeOf (const juce::BigInteger& wanted, const std::vector<jack_port_t*>& all,
                                      std::vector<jack_port_t*>& active)
    {
        juce::BigInteger mask;
        active.clear();
        for (size_t i = 0; i < all.size(); ++i)
            if (wanted[(int) i] && all[i] != nullptr)
            {
                mask.setBit ((int) i);
                active.push_back (all[i]);
            }
        return mask;
    }

    // The first inputs take the sound card's captures (the voice from its first inputs),
    // the outputs its playbacks. The rest waits for the user's patch.
    void joinSoundCard()
    {
        auto join = [this] (unsigned long flags, const std::vector<jack_port_t*>& ours, const juce::BigInteger& active,
                            int count, bool oursAreInputs)
        {
            const char** physical = jack.getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | flags);
            if (physical == nullptr)
                return;
            for (int i = 0; i < count && i < (int) ours.size() && physical[i] != nullptr; ++i)
                if (active[i])
                {
                    const char* mine = jack.portName (ours[(size_t) i]);
                    jack.connect (client, oursAreInputs ? physical[i] : mine, oursAreInputs ? mine : physical[i]);
                }
            jack.free (physical);
        };
        join (JackPortIsOutput, inputPorts, activeInputs, ports.inputsFromSoundCard, true);
        join (JackPortIsInput, outputPorts, activeOutputs, (int) outputPorts.size(), false);
    }

    // The audio thread: no allocation, no lock.
    static int process (jack_nframes_t frames, void* arg)
    {
        auto& d = *static_cast<JackDevice*> (arg);
        d.inPeriod.store (true);

        for (size_t i = 0; i < d.activeInputPorts.size(); ++i)
            d.inputData[i] = static_cast<const float*> (d.jack.portGetBuffer (d.activeInputPorts[i], frames));
        for (size_t i = 0; i < d.activeOutputPorts.size(); ++i)
            d.outputData[i] = static_cast<float*> (d.jack.portGetBuffer (d.activeOutputPorts[i], frames));

        const int midiCount = d.readMidi (frames);
        if (auto* cb = d.callback.load())
            d.playPeriod (*cb, (int) frames, midiCount);
        else
            for (auto* out : d.outputData)
                std::fill (out, out + frames, 0.0f);

        d.inPeriod.store (false);
        return 0;
    }

    // The server's period can change while the client runs (jack_bufsize, a session
    // manager, PipeWire changing its quantum), but the callback was started with the
    // period of its start, and JUCE's Standalone and player size their buffers by it. A
    // longer period is handed over in blocks of at most that length, each with the events
    // of midi_in that fall in it, their offsets counted from the block's start: every
    // event is played once, at its own sample.
    void playPeriod (juce::AudioIODeviceCallback& cb, int frames, int midiCount)
    {
        const int blockLength = std::max (1, period);
        auto* events = midiEvents.data();
        int firstEvent = 0;
        for (int start = 0; start < frames; start += blockLength)
        {
            const int length = std::min (blockLength, frames - start);
            int count = 0;
            while (firstEvent + count < midiCount && events[firstEvent + count].offset < start + length)
                events[firstEvent + count++].offset -= start;

            for (size_t i = 0; i < inputData.size(); ++i)
                blockInputData[i] = inputData[i] + start;
            for (size_t i = 0; i < outputData.size(); ++i)
                blockOutputData[i] = outputData[i] + start;

            const ScopedBlockMidi blockMidi ({ events + firstEvent, count });
            cb.audioDeviceIOCallbackWithContext (blockInputData.data(), (int) blockInputData.size(),
                                                 blockOutputData.data(), (int) blockOutputData.size(), length, {});
            firstEvent += count;
        }
    }

    // The period's events on midi_in that a synth can play: channel messages and real-time
    // bytes of at most three bytes (system exclusive and the rest are left out), in JACK's
    // order, which is the order of their offsets, into midiEvents; returns their count.
    // Past the array's size the rest are lost.
    int readMidi (jack_nframes_t frames)
    {
        if (midiPort == nullptr)
            return 0;
        void* buffer = jack.portGetBuffer (midiPort, frames);
        const auto available = jack.midiEventCount (buffer);
        int count = 0;
        for (uint32_t i = 0; i < available && count < (int) midiEvents.size(); ++i)
        {
            jack_midi_event_t event {};
            if (jack.midiEventGet (&event, buffer, i) != 0 || event.size < 1 || event.size > 3)
                continue;
            const auto status = event.buffer[0];
            if (status < 0x80 || (status >= 0xf0 && status < 0xf8))
                continue;
            auto& e = midiEvents[(size_t) count++];
            e.offset = (int) std::min (event.time, frames - 1);
            e.size = (int) event.size;
            std::copy (event.buffer, event.buffer + event.size, e.bytes);
        }
        return count;
    }

    // The server went away (stopped, or it dropped the client): the device is dead. JACK
    // calls this on a thread of its own that it asks to be treated like a signal handler,
    // so it only marks the device and wakes the message thread, which tells the rest.
    static void shutdown (jack_status_t, const char*, void* arg)
    {
        auto& d = *static_cast<JackDevice*> (arg);
        d.stopped.store (true);
        d.serverGone.wake();
    }

    void tellServerGone()
    {
        if (auto* cb = callback.load())
            cb->audioDeviceError ("The JACK server has stopped");

        // The dead client is closed now, before the device list probes for a server: once
        // another client is opened, libjack frees what it kept for this one, and closing
        // it after that would touch freed memory. Not closing it would leave its shared
        // memory behind, and enough of that keeps a new server from starting.
        stop();
        opened = false;
        if (client != nullptr)
            jack.clientClose (client);
        client = nullptr;

        if (serverStopped)
            serverStopped();
    }

    const JackLibrary& jack = JackLibrary::get();
    const JackPorts ports;
    const std::function<void()> serverStopped;
    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> inputPorts, outputPorts, activeInputPorts, activeOutputPorts;
    jack_port_t* midiPort = nullptr;
    std::array<BlockMidiEvent, 1024> midiEvents {};
    std::vector<const float*> inputData, blockInputData;
    std::vector<float*> outputData, blockOutputData;
    juce::BigInteger activeInputs, activeOutputs;
    double rate = 0.0;
    int period = 0;
    bool opened = false;
    juce::String lastError;
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> inPeriod { false }, stopped { false };
    MessageThreadWake serverGone { [this] { tellServerGone(); } };
};

class JackDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit JackDeviceType (const JackPorts& portsToMake) : AudioIODeviceType (jackTypeName), ports (portsToMake) {}

    void scanForDevices() override
    {
        names.clear();
        if (jackServerRunning())
            names.add (serverDeviceName);
    }

    juce::StringArray getDeviceNames (bool) const override { return names; }
    int getDefaultDeviceIndex (bool) const override { return names.isEmpty() ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        return device != nullptr ? names.indexOf (device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        if (! names.contains (name))
            return nullptr;

        // A stopped server is told on the message thread, where the device manager lives;
        // the list is scanned again there, after the device has said so.
        auto rescan = [weak = juce::WeakReference<JackDeviceType> (this)]
        {
            juce::MessageManager::callAsync ([weak]
            {
                if (auto* type = weak.get())
                {
                    type->scanForDevices();
                    type->callDeviceChangeListeners();
                }
            });
        };
        return new JackDevice (ports, rescan);
    }

private:
    const JackPorts ports;
    juce::StringArray names;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JackDeviceType)
};
} // namespace

std::unique_ptr<juce::AudioIODeviceType> makeJackDeviceType (const JackPorts& ports)
{
    return std::make_unique<JackDeviceType> (ports);
}

} // namespace korvane
