// The Standalone as a JACK user meets it. A JACK server runs with its dummy backend (no
// sound card needed), the built program starts with a fresh home, and then:
// - it is a JACK client with the plug-in's own ports, four inputs (voice, carrier) and two
//   outputs, whatever the "sound card" has (the dummy one has two inputs);
// - the voice and the outputs are joined to the sound card, the carrier waits for a patch;
// - a synth patched into the carrier and a voice into the voice ports come out vocoded,
//   and a silent carrier gives silence;
// - ended with SIGTERM, it quits cleanly and remembers its state and JACK;
// - when the server stops under it, it keeps running, and repeated SIGTERMs end it once,
//   cleanly;
// - with JACK chosen and no server, its title says so, and it joins a server that starts;
// - with the built-in synth chosen as the carrier, notes sent to its midi_in port play the
//   carrier: the voice comes out on the note's pitch while it is held, silent after it;
//   chosen back, the sidechain inputs carry a patched synth again;
// - when the server's period grows while it runs, every note sent to midi_in still plays
//   once, at its own sample.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CarrierChoice.h"
#include "ChildProcess.h"
#include "FactoryPresets.h"
#include "MenuDriving.h"
#include "MenuKeys.h"
#include "OptionsMenu.h"
#include "PluginProcessor.h"
#include "ScaleMenu.h"
#include "PitchAnalysis.h"
#include "ScreenGrab.h"
#include "StatusStrip.h"
#include "XInput.h"

namespace
{
constexpr double rate = 48000.0;
constexpr double synthPitch = 150.0;

template <typename Condition>
bool waitFor (Condition condition, double seconds)
{
    for (auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
         std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for (std::chrono::milliseconds (50)))
        if (condition())
            return true;
    return condition();
}

// The test's own JACK client: plays a voice (noise) and a synth (a sawtooth) into
// whatever its outputs are patched to, and records what reaches its input.
struct Patchbay
{
    jack_client_t* client = nullptr;
    jack_port_t* voice[2] {};
    jack_port_t* synth[2] {};
    jack_port_t* record = nullptr;
    jack_port_t* midiOut = nullptr;

    std::atomic<bool> synthOn { true };
    std::atomic<int> midiToSend { -1 };     // three bytes, status highest; sent next period
    std::vector<float> recorded;
    std::atomic<int> wanted { 0 }, got { 0 };

    // Frames since the client started, counted at period starts: where a recording began
    // and where timed events were sent, so that sample positions can be compared.
    struct TimedMidi
    {
        int offset;                         // within the period it is sent in
        jack_midi_data_t bytes[3];
    };
    std::vector<TimedMidi> timed;           // written only while timedArmed is false
    std::atomic<bool> timedArmed { false };
    std::atomic<long long> frames { 0 }, timedSentAt { -1 }, recordedFrom { -1 };
    unsigned noise = 1;
    double phase = 0.0;

    bool open()
    {
        jack_status_t status {};
        client = jack_client_open ("korvane-test-patchbay", JackNoStartServer, &status);
        if (client == nullptr)
            return false;
        for (int ch = 0; ch < 2; ++ch)
        {
            voice[ch] = jack_port_register (client, ch == 0 ? "voice_L" : "voice_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            synth[ch] = jack_port_register (client, ch == 0 ? "synth_L" : "synth_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        }
        record = jack_port_register (client, "record", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        midiOut = jack_port_register (client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        recorded.assign ((size_t) rate, 0.0f);
        jack_set_process_callback (client, process, this);
        return jack_activate (client) == 0;
    }

    void close()
    {
        if (client != nullptr)
            jack_client_close (client);
        client = nullptr;
    }

    ~Patchbay() { close(); }

    // Sends a three-byte MIDI message from midi_out, at the start of the next period, and
    // waits until it has gone.
    bool sendMidi (int status, int data1, int data2)
    {
        midiToSend.store ((status << 16) | (data1 << 8) | data2);
        return waitFor ([this] { return midiToSend.load() < 0; }, 10.0);
    }

    // Records the next `count` frames; false if they do not arrive.
    bool take (int count)
    {
        got.store (0);
        wanted.store (count);
        return waitFor ([this, count] { return got.load() >= count; }, 30.0);
    }

    // Sends `events` in one period, each at its offset in it, and records `count` frames
    // from that period or the one before; false if they do not arrive.
    bool sendTimedAndRecord (const std::vector<TimedMidi>& events, int count)
    {
        timed = events;
        got.store (0);
        recordedFrom.store (-1);
        wanted.store (count);
        timedArmed.store (true);
        return waitFor ([this, count] { return ! timedArmed.load() && got.load() >= count; }, 30.0);
    }

    static int process (jack_nframes_t n, void* arg)
    {
        auto& p = *static_cast<Patchbay*> (arg);
        auto* vl = static_cast<float*> (jack_port_get_buffer (p.voice[0], n));
        auto* vr = static_cast<float*> (jack_port_get_buffer (p.voice[1], n));
        auto* sl = static_cast<float*> (jack_port_get_buffer (p.synth[0], n));
        auto* sr = static_cast<float*> (jack_port_get_buffer (p.synth[1], n));
        const auto* in = static_cast<const float*> (jack_port_get_buffer (p.record, n));
        const bool synthOn = p.synthOn.load();

        void* midi = jack_port_get_buffer (p.midiOut, n);
        jack_midi_clear_buffer (midi);
        const int message = p.midiToSend.load();
        if (message >= 0)
        {
            const jack_midi_data_t bytes[] = { (jack_midi_data_t) (message >> 16), (jack_midi_data_t) (message >> 8),
                                               (jack_midi_data_t) message };
            jack_midi_event_write (midi, 0, bytes, sizeof (bytes));
            p.midiToSend.store (-1);
        }
        const auto periodStart = p.frames.load();
        if (p.timedArmed.load())
        {
            for (auto& e : p.timed)
                if (e.offset < (int) n)
                    jack_midi_event_write (midi, (jack_nframes_t) e.offset, e.bytes, sizeof (e.bytes));
            p.timedSentAt.store (periodStart);
            p.timedArmed.store (false);
        }

        for (jack_nframes_t i = 0; i < n; ++i)
        {
            p.noise = p.noise * 1664525u + 1013904223u;
            vl[i] = vr[i] = 0.3f * ((float) (p.noise >> 8) / (float) (1u << 24) * 2.0f - 1.0f);
            sl[i] = sr[i] = synthOn ? (float) (0.5 * (2.0 * p.phase - 1.0)) : 0.0f;
            p.phase = std::fmod (p.phase + synthPitch / rate, 1.0);
        }

        const int want = p.wanted.load(), have = p.got.load();
        const int take = std::min ((int) n, want - have);
        for (int i = 0; i < take; ++i)
            p.recorded[(size_t) (have + i)] = in[i];
        if (take > 0 && have == 0)
            p.recordedFrom.store (periodStart);
        if (take > 0)
            p.got.store (have + take);
        p.frames.store (periodStart + n);
        return 0;
    }
};

std::set<std::string> connectionsOf (jack_client_t* client, const std::string& port)
{
    std::set<std::string> result;
    if (auto* p = jack_port_by_name (client, port.c_str()))
        if (const char** all = jack_port_get_all_connections (client, p))
        {
            for (int i = 0; all[i] != nullptr; ++i)
                result.insert (all[i]);
            jack_free (all);
        }
    return result;
}

std::set<std::string> portsOf (jack_client_t* client, const char* pattern, unsigned long flags,
                              const char* type = JACK_DEFAULT_AUDIO_TYPE)
{
    std::set<std::string> result;
    if (const char** all = jack_get_ports (client, pattern, type, flags))
    {
        for (int i = 0; all[i] != nullptr; ++i)
            result.insert (all[i]);
        jack_free (all);
    }
    return result;
}
} // namespace

// A JACK server (dummy backend) and the built Standalone with a fresh home, started by
// each test. Torn down in the reverse order: the test's client leaves first. A
// synchronous server (below) that loses a client without notice (a program killed) can
// take minutes to drop it, and until then a client that asks to close waits.
class StandaloneJack : public ::testing::Test
{
protected:
    juce::File work = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("korvane-jack-" + juce::String ((int) getpid()));
    juce::File home = work.getChildFile ("home");
    juce::File settings = home.getChildFile (".config/Korvane.settings");
    // One server name for every run, taken by one test at a time. JACK keeps a table of
    // eight servers in /dev/shm and frees an entry only when a server of the same name
    // starts after its owner has gone: with a new name per run, each server that did not
    // end cleanly (a failed test, a killed run) kept its entry, and after eight of them no
    // server could start ("Too many servers already active").
    struct OneAtATime
    {
        int fd = open ("/tmp/korvane-jack-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        OneAtATime() { if (fd >= 0) flock (fd, LOCK_EX); }
        ~OneAtATime() { if (fd >= 0) close (fd); }
    } oneAtATime;
    const std::string server = "korvane-test";

    // Last to go: the semaphores a server and its clients leave in /dev/shm when they
    // are stopped from outside, which would pile up over many runs on one machine.
    struct SemaphoreCleanup
    {
        const std::string& server;
        ~SemaphoreCleanup()
        {
            for (const auto& f : juce::File ("/dev/shm").findChildFiles (juce::File::findFiles, false,
                                                                        "jack_sem.*_" + juce::String (server) + "_*"))
                f.deleteFile();
        }
    } semaphoreCleanup { server };

    Program jackd = Program::endingWithTheTest(), standalone = Program::endingWithTheTest();
    Patchbay patchbay;

    // A fresh home, but for the input not muted (JUCE's Standalone mutes it until the user
    // says otherwise, against feedback from a microphone) and what `more` adds.
    void writeSettings (const std::string& more = {}, bool inputMuted = false)
    {
        work.deleteRecursively();
        settings.create();
        settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                  "  <VALUE name=\"shouldMuteInput\" val=\"" + std::string (inputMuted ? "1" : "0") + "\"/>\n"
                                  + more + "</PROPERTIES>\n");
        setenv ("JACK_DEFAULT_SERVER", server.c_str(), 1);
        setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    }

    bool startServer (int period = 1024)
    {
        // Synchronous, so that a period in which the plug-in is late (a loaded machine, a
        // sanitizer build) is waited for rather than passed on half-made: JUCE's player
        // copies the voice into the output buffers before processing them in place.
        return jackd.start ({ "jackd", "--no-realtime", "--sync", "--timeout", "10000", "--name", server,
                              "-d", "dummy", "-r", "48000", "-p", std::to_string (period) },
                            Program::Streams::toFile (work.getChildFile ("jackd.log").getFullPathName().toStdString()))
            && waitFor ([&] { return patchbay.open(); }, 20.0);
    }

    // `environment`: more of it, "NAME=value" each.
    bool startStandalone (const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> command { "env", "HOME=" + home.getFullPathName().toStdString() };
        command.insert (command.end(), environment.begin(), environment.end());
        command.push_back (KORVANE_STANDALONE_PATH);
        return standalone.start (command,
                                 Program::Streams::toFile (work.getChildFile ("standalone.log").getFullPathName().toStdString()));
    }

    bool joinedToTheSoundCard (double seconds)
    {
        return waitFor ([&] { return ! connectionsOf (patchbay.client, "Korvane:out_R").empty(); }, seconds);
    }

    // True once the Standalone's client is up, its outputs joined to the sound card.
    bool startServerAndStandalone()
    {
        writeSettings();
        return startServer() && startStandalone() && joinedToTheSoundCard (60.0);
    }

    // The peak of what reaches the recorder over `frames` frames, and how strongly it is
    // pitched at `hz` (the harmonicity of PitchAnalysis.h); false if nothing arrives.
    bool listen (int frames, float& peak, double hz, double& harmonicity)
    {
        if (! patchbay.take (frames))
            return false;
        peak = 0.0f;
        for (int i = 0; i < frames; ++i)
            peak = std::max (peak, std::abs (patchbay.recorded[(size_t) i]));
        harmonicity = pitchanalysis::harmonicity (patchbay.recorded.data(), frames, rate, hz);
        return true;
    }

    // The Standalone's window title, as the X server has it.
    static std::string standaloneTitle()
    {
        for (const auto& name : windowNames())
            if (name.rfind ("Korvane", 0) == 0)
                return name;
        return {};
    }

    // Chooses the item with `text` in the running program's Options menu as a user does: a
    // click on Options, then the keys (see MenuDriving.h), counted on the menu as the
    // program builds it.
    bool chooseInOptionsMenu (const juce::String& text)
    {
        auto menu = korvane::withScaleMenu (korvane::optionsMenu(), nullptr);
        korvane::addCarrierItems (menu, korvane::Carrier::sidechainInputs, {});
        const auto keys = keysToChoose (menu, text);
        const auto window = standaloneWindow();
        return ! keys.empty() && ! window.isEmpty()
            && chooseInMenu (nullptr, window.getX() + 38, window.getY() + 15, window.getRight() - 4, window.getBottom() - 4,
                             { { keys, 0 } });
    }

    // Where the Standalone's window is on the screen; empty while it shows none.
    static juce::Rectangle<int> standaloneWindow()
    {
        const auto w = topLevelWindowBounds (nullptr, "Korvane");
        return w.size() == 4 ? juce::Rectangle<int> (w[0], w[1], w[2], w[3]) : juce::Rectangle<int>();
    }

    // True if the strip below the panel shows in `window`: its pale yellow along the bottom
    // left, where the panel is dark.
    static bool stripShows (juce::Rectangle<int> window)
    {
        const auto pixels = grabScreenRgb (window.getX() + 2, window.getBottom() - 8, 3, 1);
        const auto pale = juce::Colours::lightgoldenrodyellow.getARGB() & 0xffffffu;
        return pixels.size() == 3 && std::all_of (pixels.begin(), pixels.end(), [pale] (auto p) { return p == pale; });
    }

    // What the Standalone saved: its plug-in state and, if asked, an audio setup whose
    // device type is JACK.
    void expectSettingsSaved (bool jackSetup)
    {
        const auto saved = juce::parseXML (settings);
        ASSERT_NE (saved, nullptr);
        EXPECT_TRUE (saved->getChildByAttribute ("name", "filterState") != nullptr) << "no plug-in state saved";
        if (! jackSetup)
            return;
        const auto* setupValue = saved->getChildByAttribute ("name", "audioSetup");
        const auto* setup = setupValue != nullptr ? setupValue->getFirstChildElement() : nullptr;
        ASSERT_NE (setup, nullptr) << "no audio setup saved";
        EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
    }

    void TearDown() override
    {
        if (! HasFailure())
            work.deleteRecursively();
    }
};

TEST_F (StandaloneJack, RegistersThePluginsPortsAndVocodesAPatchedSynth)
{
    ASSERT_TRUE (startServerAndStandalone())
        << "no JACK server, or no Korvane ports joined to the sound card; running: " << standalone.running();

    auto* c = patchbay.client;
    EXPECT_EQ (portsOf (c, "^Korvane:", JackPortIsInput),
               (std::set<std::string> { "Korvane:voice_L", "Korvane:voice_R", "Korvane:carrier_L", "Korvane:carrier_R" }));
    EXPECT_EQ (portsOf (c, "^Korvane:", JackPortIsOutput), (std::set<std::string> { "Korvane:out_L", "Korvane:out_R" }));

    const std::pair<const char*, std::set<std::string>> joins[] = {
        { "Korvane:voice_L", { "system:capture_1" } },
        { "Korvane:voice_R", { "system:capture_2" } },
        { "Korvane:carrier_L", {} },
        { "Korvane:carrier_R", {} },
        { "Korvane:out_L", { "system:playback_1" } },
        { "Korvane:out_R", { "system:playback_2" } },
    };
    for (auto& [port, expected] : joins)
        EXPECT_EQ (connectionsOf (c, port), expected) << port;

    // The patch: voice and synth in, the left output to the recorder.
    for (auto [from, to] : { std::pair { "korvane-test-patchbay:voice_L", "Korvane:voice_L" },
                             std::pair { "korvane-test-patchbay:voice_R", "Korvane:voice_R" },
                             std::pair { "korvane-test-patchbay:synth_L", "Korvane:carrier_L" },
                             std::pair { "korvane-test-patchbay:synth_R", "Korvane:carrier_R" },
                             std::pair { "Korvane:out_L", "korvane-test-patchbay:record" } })
        ASSERT_EQ (jack_connect (c, from, to), 0) << from << " -> " << to;

    // Vocoded: the synth's harmonics carry the output.
    ASSERT_TRUE (patchbay.take ((int) rate / 2)); // settling
    ASSERT_TRUE (patchbay.take ((int) rate));
    const float* out = patchbay.recorded.data();
    const int length = (int) rate;
    float peak = 0.0f;
    for (int i = 0; i < length; ++i)
        peak = std::max (peak, std::abs (out[i]));
    EXPECT_GT (peak, 0.01f);
    const double onSynth = pitchanalysis::harmonicity (out, length, rate, synthPitch);
    EXPECT_GT (onSynth, 20.0);
    EXPECT_GT (onSynth, 10.0 * pitchanalysis::harmonicity (out, length, rate, synthPitch * 1.29));

    // The synth stops: silence, once the bands have rung out.
    patchbay.synthOn.store (false);
    ASSERT_TRUE (patchbay.take ((int) rate));
    ASSERT_TRUE (patchbay.take ((int) rate / 2));
    float after = 0.0f;
    for (int i = 0; i < (int) rate / 2; ++i)
        after = std::max (after, std::abs (out[i]));
    EXPECT_LT (after, 1.0e-6f);

    EXPECT_TRUE (standalone.running());

    // Asked to end as a logout or a session manager asks (SIGTERM), it quits as if its
    // window were closed: its JACK client closed, its state and audio setup saved, and the
    // saved setup names JACK, so that the next start is a JACK client again.
    patchbay.close();
    EXPECT_TRUE (standalone.stop (SIGTERM, 20.0)) << "the Standalone did not quit cleanly when asked (wait status "
                                                   << standalone.status << "); see " << work.getFullPathName();
    expectSettingsSaved (true);
}

// The server stops under the running program: JACK tells it on a thread of JACK's own,
// which must only hand the news to the message thread. The program keeps running, and
// two SIGTERMs in a row (an impatient session manager) still end it cleanly, its
// settings saved.
TEST_F (StandaloneJack, SurvivesTheServerStoppingAndQuitsOnceOnRepeatedSignals)
{
    ASSERT_TRUE (startServerAndStandalone()) << "running: " << standalone.running();
    patchbay.close();
    jackd.stop (SIGTERM, 20.0);
    ASSERT_FALSE (jackd.running());

    std::this_thread::sleep_for (std::chrono::seconds (2));
    ASSERT_TRUE (standalone.running()) << "the Standalone ended when the server stopped (wait status "
                                       << standalone.status << "); see " << work.getFullPathName();

    standalone.signal (SIGTERM);
    EXPECT_TRUE (standalone.stop (SIGTERM, 20.0)) << "the Standalone did not quit cleanly (wait status "
                                                   << standalone.status << "); see " << work.getFullPathName();
    expectSettingsSaved (false);
}

// JACK chosen in the saved setup and no server running: the window's title says so, and
// when a server starts, Korvane joins it by itself and says that too.
TEST_F (StandaloneJack, JoinsAServerThatStartsLater)
{
    writeSettings ("  <VALUE name=\"audioSetup\">\n    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"JACK server\""
                   " audioInputDeviceName=\"JACK server\"/>\n  </VALUE>\n");
    ASSERT_TRUE (startStandalone());

    EXPECT_TRUE (waitFor ([] { return standaloneTitle() == "Korvane - no JACK server"; }, 30.0))
        << "title: '" << standaloneTitle() << "'";
    EXPECT_TRUE (waitFor ([] { return stripShows (standaloneWindow()); }, 10.0)) << "no strip below the panel";
    const auto withStrip = standaloneWindow();

    ASSERT_TRUE (startServer()) << "no JACK server";
    EXPECT_TRUE (joinedToTheSoundCard (30.0)) << "Korvane did not join the server; running: " << standalone.running();
    EXPECT_TRUE (waitFor ([] { return standaloneTitle() == "Korvane - joined the JACK server"; }, 10.0))
        << "title: '" << standaloneTitle() << "'";
    EXPECT_TRUE (waitFor ([] { return standaloneTitle() == "Korvane"; }, 15.0)) << "title: '" << standaloneTitle() << "'";

    // The strip gone with what it said, and the window shorter by it, the panel as it was.
    EXPECT_TRUE (waitFor ([] { return ! stripShows (standaloneWindow()); }, 10.0)) << "the strip stays";
    const auto without = standaloneWindow();
    EXPECT_EQ (without.getWidth(), withStrip.getWidth());
    EXPECT_EQ (without.getHeight(), withStrip.getHeight() - korvane::StatusStrip::height);

    patchbay.close();
    EXPECT_TRUE (standalone.stop (SIGTERM, 20.0)) << "wait status " << standalone.status;
    expectSettingsSaved (true);
}

// No audio device at all (ALSA given an empty configuration, and no JACK server): the
// title says so in a few words, the strip below the panel in full, and the strip's button
// opens the audio settings, where a device is chosen.
TEST_F (StandaloneJack, WithNoDeviceTheStripSaysSoAndItsButtonOpensTheSettings)
{
    writeSettings();
    ASSERT_TRUE (startStandalone ({ "ALSA_CONFIG_PATH=/dev/null" }));
    EXPECT_TRUE (waitFor ([] { return standaloneTitle() == "Korvane - no audio device"; }, 30.0))
        << "title: '" << standaloneTitle() << "'";
    ASSERT_TRUE (waitFor ([] { return stripShows (standaloneWindow()); }, 10.0))
        << "no strip below the panel in " << standaloneWindow().toString();
    const auto window = standaloneWindow();

    // The button: at the strip's right, 150 wide, centred in its 44.
    const auto isOpen = [] (const std::string& name)
    {
        const auto names = windowNames();
        return std::find (names.begin(), names.end(), name) != names.end();
    };
    EXPECT_FALSE (isOpen ("Audio/MIDI Settings"));
    ASSERT_TRUE (clickAt (nullptr, window.getRight() - 1 - 5 - 75, window.getBottom() - 1 - korvane::StatusStrip::height / 2));
    EXPECT_TRUE (waitFor ([&] { return isOpen ("Audio/MIDI Settings"); }, 20.0)) << "no settings window";

    EXPECT_TRUE (standalone.stop (SIGTERM, 20.0)) << "wait status " << standalone.status;
}

// The inputs muted (JUCE's guard against feedback): the title says so in a few words, and
// JUCE's own strip above the panel says it with its Settings... button, so ours stays away.
TEST_F (StandaloneJack, WithTheInputsMutedTheTitleSaysSoAndJucesStripShows)
{
    writeSettings ({}, true);
    ASSERT_TRUE (startServer() && startStandalone() && joinedToTheSoundCard (60.0)) << "running: " << standalone.running();
    EXPECT_TRUE (waitFor ([] { return standaloneTitle() == "Korvane - inputs muted"; }, 30.0))
        << "title: '" << standaloneTitle() << "'";
    // JUCE's strip, below the title bar: its pale yellow at the left, where the panel is dark.
    const auto jucesStripShows = []
    {
        const auto window = standaloneWindow();
        const auto pale = juce::Colours::lightgoldenrodyellow.getARGB() & 0xffffffu;
        return grabScreenRgb (window.getX() + 2, window.getY() + 45, 3, 1) == std::vector<std::uint32_t> (3, pale);
    };
    EXPECT_TRUE (waitFor (jucesStripShows, 10.0)) << "no muted-input strip above the panel";
    EXPECT_FALSE (stripShows (standaloneWindow())) << "our strip shows as well";

    patchbay.close();
    EXPECT_TRUE (standalone.stop (SIGTERM, 20.0)) << "wait status " << standalone.status;
}

// The built-in synth as the carrier, chosen in the settings: a note sent to
// "Korvane:midi_in" plays it, and the voice comes out on the note's pitch while the key is
// held, silent once it is released and the bands have rung out. Then, with the sidechain
// inputs chosen again in the Options menu, a synth patched into the carrier ports carries
// the voice; a factory preset chosen there too, both are saved when the program quits.
TEST_F (StandaloneJack, BuiltInSynthPlaysTheCarrierFromMidiIn)
{
    writeSettings ("  <VALUE name=\"carrier\" val=\"synth\"/>\n");
    ASSERT_TRUE (startServer() && startStandalone() && joinedToTheSoundCard (60.0)) << "running: " << standalone.running();

    auto* c = patchbay.client;
    EXPECT_EQ (portsOf (c, "^Korvane:", JackPortIsInput, JACK_DEFAULT_MIDI_TYPE), (std::set<std::string> { "Korvane:midi_in" }));
    for (auto [from, to] : { std::pair { "korvane-test-patchbay:voice_L", "Korvane:voice_L" },
                             std::pair { "korvane-test-patchbay:voice_R", "Korvane:voice_R" },
                             std::pair { "korvane-test-patchbay:midi_out", "Korvane:midi_in" },
                             std::pair { "Korvane:out_L", "korvane-test-patchbay:record" } })
        ASSERT_EQ (jack_connect (c, from, to), 0) << from << " -> " << to;

    constexpr int a3 = 57;               // 220 Hz
    constexpr double a3Hz = 220.0;
    const int second = (int) rate;
    float peak = 0.0f;
    double onNote = 0.0, offNote = 0.0;

    // No key down: no carrier, so silence, though the voice is there.
    ASSERT_TRUE (patchbay.take (second / 2));
    ASSERT_TRUE (listen (second / 2, peak, a3Hz, onNote));
    EXPECT_LT (peak, 1.0e-6f) << "sound with no note held";

    ASSERT_TRUE (patchbay.sendMidi (0x90, a3, 100));
    ASSERT_TRUE (patchbay.take (second / 4));     // the bands settle
    ASSERT_TRUE (listen (second, peak, a3Hz * 1.29, offNote));
    ASSERT_TRUE (listen (second, peak, a3Hz, onNote));
    EXPECT_GT (peak, 0.01f);
    EXPECT_GT (onNote, 20.0);
    EXPECT_GT (onNote, 10.0 * offNote);

    ASSERT_TRUE (patchbay.sendMidi (0x80, a3, 0));
    ASSERT_TRUE (patchbay.take (second));         // the release and the bands ring out
    ASSERT_TRUE (listen (second / 2, peak, a3Hz, onNote));
    EXPECT_LT (peak, 1.0e-6f) << "sound after the note's release";

    // The sidechain inputs chosen back in the Options menu of the running program: the
    // synth patched into the carrier ports carries the voice, and the keys play nothing.
    ASSERT_TRUE (chooseInOptionsMenu ("Carrier: sidechain inputs")) << "the Options menu did not take the choice";
    for (auto [from, to] : { std::pair { "korvane-test-patchbay:synth_L", "Korvane:carrier_L" },
                             std::pair { "korvane-test-patchbay:synth_R", "Korvane:carrier_R" } })
        ASSERT_EQ (jack_connect (c, from, to), 0) << from << " -> " << to;
    ASSERT_TRUE (patchbay.sendMidi (0x90, a3, 100));   // ignored now
    ASSERT_TRUE (patchbay.take (second / 2));
    ASSERT_TRUE (listen (second, peak, synthPitch, onNote));
    EXPECT_GT (peak, 0.01f);
    EXPECT_GT (onNote, 20.0);
    ASSERT_TRUE (listen (second, peak, a3Hz, offNote));
    EXPECT_GT (onNote, 10.0 * offNote) << "the built-in synth still plays";

    // A factory preset from the same menu; both choices are in what the program saves.
    const auto& preset = factorypresets::presets[2];
    ASSERT_TRUE (chooseInOptionsMenu (preset.name)) << "the Options menu did not take " << preset.name;
    patchbay.close();
    ASSERT_TRUE (standalone.stop (SIGTERM, 20.0)) << "wait status " << standalone.status;
    const auto saved = juce::parseXML (settings);
    ASSERT_NE (saved, nullptr);
    const auto* choice = saved->getChildByAttribute ("name", "carrier");
    ASSERT_NE (choice, nullptr) << "the carrier's choice was not saved";
    EXPECT_EQ (choice->getStringAttribute ("val"), "sidechain");
    const auto* state = saved->getChildByAttribute ("name", "filterState");
    ASSERT_NE (state, nullptr);
    juce::MemoryBlock data;
    ASSERT_TRUE (data.fromBase64Encoding (state->getStringAttribute ("val")));
    KorvaneAudioProcessor processor;
    processor.setStateInformation (data.getData(), (int) data.getSize());
    for (int k = 0; k < 11; ++k)
        EXPECT_NEAR (processor.getParameters()[k]->getValue(), preset.values[k], 1.0e-6f)
            << preset.name << ": " << processor.getParameters()[k]->getName (100);
}

// The built-in synth's wave and noise layer (the Options menu's "Built-in synth" items,
// kept with the settings): the pulse has no even harmonics where the saw has them, and the
// noise layer fills the spaces between the harmonics, where the voice's consonants sound.
TEST_F (StandaloneJack, BuiltInSynthsWaveAndNoiseLayerFollowTheSettings)
{
    constexpr int a3 = 57;
    constexpr double a3Hz = 220.0;
    struct Heard
    {
        double evenOverOdd, harmonicity;
    };
    auto hear = [&] (const char* wave, const char* noise) -> std::optional<Heard>
    {
        writeSettings (std::string ("  <VALUE name=\"carrier\" val=\"synth\"/>\n  <VALUE name=\"synthWave\" val=\"") + wave
                       + "\"/>\n  <VALUE name=\"synthNoise\" val=\"" + noise + "\"/>\n");
        if (! (patchbay.client != nullptr || waitFor ([&] { return patchbay.open(); }, 20.0)))
            return std::nullopt;
        // The last run's client gone, so that its ports are not taken for the new one's.
        if (! waitFor ([&] { return portsOf (patchbay.client, "^Korvane:", 0).empty(); }, 20.0))
            return std::nullopt;
        if (! (startStandalone() && joinedToTheSoundCard (60.0)))
            return std::nullopt;
        auto* c = patchbay.client;
        for (auto [from, to] : { std::pair { "korvane-test-patchbay:voice_L", "Korvane:voice_L" },
                                 std::pair { "korvane-test-patchbay:voice_R", "Korvane:voice_R" },
                                 std::pair { "korvane-test-patchbay:midi_out", "Korvane:midi_in" },
                                 std::pair { "Korvane:out_L", "korvane-test-patchbay:record" } })
            if (jack_connect (c, from, to) != 0)
                return std::nullopt;
        const int second = (int) rate;
        float peak = 0.0f;
        double harmonicity = 0.0;
        if (! (patchbay.sendMidi (0x90, a3, 100) && patchbay.take (second / 4)))
            return std::nullopt;
        // The program joins the server before it puts the built-in synth in place: a note
        // that came in between was not played, so it is sent once more.
        if (std::all_of (patchbay.recorded.begin(), patchbay.recorded.begin() + second / 4, [] (float x) { return x == 0.0f; })
            && ! (patchbay.sendMidi (0x90, a3, 100) && patchbay.take (second / 4)))
            return std::nullopt;
        if (! listen (second, peak, a3Hz, harmonicity))
            return std::nullopt;
        double even = 0.0, odd = 0.0;
        for (int k = 1; k <= 8; ++k)
            (k % 2 == 0 ? even : odd) += pitchanalysis::powerAt (patchbay.recorded.data(), second, rate, k * a3Hz);
        patchbay.close();
        if (! standalone.stop (SIGTERM, 20.0))
            return std::nullopt;
        return Heard { even / odd, harmonicity };
    };

    writeSettings();   // names the server
    ASSERT_TRUE (startServer());
    const auto saw = hear ("saw", "off");
    ASSERT_TRUE (saw.has_value()) << "running: " << standalone.running();
    const auto pulse = hear ("pulse", "off");
    ASSERT_TRUE (pulse.has_value()) << "running: " << standalone.running();
    const auto noisy = hear ("saw", "loud");
    ASSERT_TRUE (noisy.has_value()) << "running: " << standalone.running();

    EXPECT_GT (saw->evenOverOdd, 0.05);
    EXPECT_LT (pulse->evenOverOdd, saw->evenOverOdd / 20.0);
    EXPECT_GT (saw->harmonicity, 20.0);
    EXPECT_LT (noisy->harmonicity, saw->harmonicity / 4.0);

    // The last choice is what was saved.
    const auto saved = juce::parseXML (settings);
    ASSERT_NE (saved, nullptr);
    for (auto [key, value] : { std::pair { "synthWave", "saw" }, std::pair { "synthNoise", "loud" } })
    {
        auto* item = saved->getChildByAttribute ("name", key);
        ASSERT_NE (item, nullptr) << key;
        EXPECT_EQ (item->getStringAttribute ("val"), value) << key;
    }
}

// JACK's period can grow while Korvane runs (jack_bufsize, a session manager, PipeWire
// changing its quantum); the program keeps the block size it started with. Notes sent to
// midi_in in a period longer than that still play once each, at their own samples: a
// note starts where it was sent, and a short note sounds as it does in a period that holds
// it whole (not released early, not again in every part of the period).
TEST_F (StandaloneJack, MidiInPlaysEachEventOnceAtItsSampleWhenThePeriodGrows)
{
    constexpr int shortPeriod = 256, longPeriod = 1024;
    writeSettings ("  <VALUE name=\"carrier\" val=\"synth\"/>\n");
    ASSERT_TRUE (startServer (shortPeriod) && startStandalone() && joinedToTheSoundCard (60.0))
        << "running: " << standalone.running();
    for (auto [from, to] : { std::pair { "korvane-test-patchbay:voice_L", "Korvane:voice_L" },
                             std::pair { "korvane-test-patchbay:voice_R", "Korvane:voice_R" },
                             std::pair { "korvane-test-patchbay:midi_out", "Korvane:midi_in" },
                             std::pair { "Korvane:out_L", "korvane-test-patchbay:record" } })
        ASSERT_EQ (jack_connect (patchbay.client, from, to), 0) << from << " -> " << to;

    constexpr unsigned char a3 = 57;
    constexpr int recordLength = 16384;
    const auto on = [] (int offset) { return Patchbay::TimedMidi { offset, { 0x90, a3, 100 } }; };
    const auto off = [] (int offset) { return Patchbay::TimedMidi { offset, { 0x80, a3, 0 } }; };

    // Plays `events` in one period after a second of silence; gives where the output
    // starts to sound, in frames from the start of the period they were sent in, and the
    // output's energy over the recording from there on.
    struct Heard
    {
        long long onset = -1;
        double energy = 0.0;
    };
    auto play = [&] (const std::vector<Patchbay::TimedMidi>& events, int period)
    {
        Heard heard;
        EXPECT_TRUE (patchbay.take ((int) rate));     // whatever sounded before rings out
        if (! patchbay.sendTimedAndRecord (events, recordLength))
        {
            ADD_FAILURE() << "nothing recorded";
            return heard;
        }
        EXPECT_EQ ((long long) jack_get_buffer_size (patchbay.client), period);
        const float* out = patchbay.recorded.data();
        float peak = 0.0f;
        for (int i = 0; i < recordLength; ++i)
            peak = std::max (peak, std::abs (out[i]));
        EXPECT_GT (peak, 0.01f) << "no sound";
        int first = 0;
        while (first < recordLength && std::abs (out[first]) < 0.01f * peak)
            ++first;
        for (int i = first; i < recordLength; ++i)
            heard.energy += (double) out[i] * out[i];
        // The recorder hears Korvane's output a whole number of periods late (the patch
        // is a loop), so the onset is compared within the period.
        heard.onset = (patchbay.recordedFrom.load() + first - patchbay.timedSentAt.load()) % period;
        return heard;
    };

    // Measured first in the period the program started with, where each pattern fits.
    constexpr int attackTolerance = 48;   // the synth's attack takes 144 frames to full level
    const auto startedWithin = play ({ on (200) }, shortPeriod);
    EXPECT_GE (startedWithin.onset, 200);
    EXPECT_LE (startedWithin.onset, 200 + attackTolerance);
    ASSERT_TRUE (patchbay.sendMidi (0x80, a3, 0));
    const auto shortNoteWithin = play ({ on (100), off (150) }, shortPeriod);

    // The period grows to four times that.
    ASSERT_EQ (jack_set_buffer_size (patchbay.client, longPeriod), 0);
    ASSERT_TRUE (waitFor ([&] { return jack_get_buffer_size (patchbay.client) == longPeriod; }, 10.0));
    ASSERT_TRUE (patchbay.take ((int) rate / 2));
    ASSERT_TRUE (standalone.running());

    // A note sent late in the period starts there, not where the first part of the
    // period ends.
    const auto startedLate = play ({ on (600) }, longPeriod);
    EXPECT_GE (startedLate.onset, 600) << "the note started early";
    EXPECT_LE (startedLate.onset, 600 + attackTolerance);
    ASSERT_TRUE (patchbay.sendMidi (0x80, a3, 0));

    // A short note sounds once: it starts where it was sent, and the sound that follows it
    // is that of one short note.
    const auto shortNote = play ({ on (100), off (150) }, longPeriod);
    EXPECT_GE (shortNote.onset, 100);
    EXPECT_LE (shortNote.onset, 100 + attackTolerance);
    EXPECT_GT (shortNote.energy, 0.6 * shortNoteWithin.energy);
    EXPECT_LT (shortNote.energy, 1.6 * shortNoteWithin.energy) << "the note sounded more than once";

    patchbay.close();
    EXPECT_TRUE (standalone.stop (SIGTERM, 20.0)) << "wait status " << standalone.status;
}
