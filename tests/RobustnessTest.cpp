// Hostile audio: NaN, infinities, denormals and full-scale square waves on either bus,
// every sample rate from 8 kHz to 384 kHz, block sizes from 1 to 8192 (also changing
// from block to block, and larger than announced), and layout, band and sidechain
// switches in the middle of a stream. While it vocodes, the output must always be
// finite and bounded; while it passes the voice through, it must pass it unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "PluginProcessor.h"

namespace
{
// The bound on any output sample, for inputs within full scale (|x| <= 1; NaN and
// infinities reach the engine as silence). Per band the output is carrier band x
// envelope x region level, and the envelope never exceeds the largest rectified
// modulator band sample seen so far. For linear filters a band's largest output is at
// most the input's largest sample times the L1 norm of its impulse response. Summing
// the L1 norms of the designed band cascades (modulator norm x carrier norm per band)
// over the 8-, 16- and 32-band layouts, at formants 0, 0.5 and 1 and at rates from
// 8 kHz up, gives at most 225 once multiplied by the layout's output scale (the
// 32-band layout is the worst; each band's cascades have L1 norms near 2.2). The IN,
// region and OUT levels add up to 3 x 12 dB: 225 x 10^(36/20) = 14,211. Layout, formant
// and rate switches leave histories from other coefficients, for which the linear
// argument does not strictly hold, so the check allows twice that.
constexpr float outputBound = 30000.0f;

using Layout = juce::AudioProcessor::BusesLayout;
const auto mono = juce::AudioChannelSet::mono();
const auto stereo = juce::AudioChannelSet::stereo();
const auto off = juce::AudioChannelSet::disabled();

Layout makeLayout (juce::AudioChannelSet main, juce::AudioChannelSet side)
{
    Layout l;
    l.inputBuses.add (main);
    l.inputBuses.add (side);
    l.outputBuses.add (main);
    return l;
}

enum class Hostile { nan, infinities, denormals, squareLow, squareHigh, squareNyquist, mixedGarbage };
enum class Bus { main, side, both };

const char* nameOf (Hostile h)
{
    switch (h)
    {
        case Hostile::nan:           return "NaN";
        case Hostile::infinities:    return "Infinities";
        case Hostile::denormals:     return "Denormals";
        case Hostile::squareLow:     return "Square50Hz";
        case Hostile::squareHigh:    return "Square3kHz";
        case Hostile::squareNyquist: return "SquareNyquist";
        case Hostile::mixedGarbage:  return "MixedGarbage";
    }
    return "?";
}

const char* nameOf (Bus b)
{
    return b == Bus::main ? "Main" : b == Bus::side ? "Sidechain" : "BothBuses";
}

float square (long long n, double hz, double fs)
{
    return std::fmod ((double) n * hz / fs, 1.0) < 0.5 ? 1.0f : -1.0f;
}

float hostileSample (Hostile h, long long n, double fs, std::mt19937& rng)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float denormal = std::numeric_limits<float>::denorm_min() * 1000.0f;

    switch (h)
    {
        case Hostile::nan:           return nan;
        case Hostile::infinities:    return (n & 1) ? inf : -inf;
        case Hostile::denormals:     return (n & 1) ? denormal : -denormal;
        case Hostile::squareLow:     return square (n, 50.0, fs);
        case Hostile::squareHigh:    return square (n, 3000.0, fs);
        case Hostile::squareNyquist: return (n & 1) ? 1.0f : -1.0f;
        case Hostile::mixedGarbage:
        {
            const float choices[] = { nan, inf, -inf, denormal, -denormal, 1.0f, -1.0f, 0.0f,
                                      std::numeric_limits<float>::signaling_NaN() };
            return choices[rng() % 9];
        }
    }
    return 0.0f;
}

// A voice-like modulator (noise in bursts) or a saw carrier, within full scale.
float normalSample (bool carrier, long long n, double fs, std::mt19937& rng)
{
    if (carrier)
        return (float) (2.0 * std::fmod ((double) n * 110.0 / fs, 1.0) - 1.0);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    return noise (rng) * (float) (0.5 + 0.5 * std::sin ((double) n * 20.0 / fs));
}

// Runs blocks through the float entry as a host does and checks every output sample.
struct Stream
{
    KorvaneAudioProcessor p;
    double fs = 48000.0;
    long long position = 0;
    float peak = 0.0f;
    std::mt19937 rng { 17 };

    void prepare (double sampleRate, int announcedBlock)
    {
        fs = sampleRate;
        p.setRateAndBufferSizeDetails (sampleRate, announcedBlock);
        p.prepareToPlay (sampleRate, announcedBlock);
    }

    void setLayout (juce::AudioChannelSet main, juce::AudioChannelSet side)
    {
        ASSERT_TRUE (p.setBusesLayout (makeLayout (main, side)));
    }

    // Every level at its maximum: the loudest the plug-in can be.
    void loudest()
    {
        for (auto* level : { p.dbLow, p.dbMid, p.dbHigh, p.dbIn, p.dbOut })
            level->setValueNotifyingHost (1.0f);
    }

    // `fill (channel is carrier, sample index) -> sample`
    template <typename Fill>
    void run (int numSamples, Fill&& fill)
    {
        const int mainCh = p.getMainBusNumInputChannels();
        const int total = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        juce::AudioBuffer<float> b (total, numSamples);
        for (int ch = 0; ch < total; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, fill (ch >= mainCh, position + i));

        // Switched off or without a sidechain the plug-in passes its input through
        // untouched, junk included; otherwise the vocoder's output must be sane.
        const bool vocoding = p.dbEnable->get() && p.getBus (true, 1)->getNumberOfChannels() > 0;
        juce::AudioBuffer<float> input;
        if (! vocoding)
            input.makeCopyOf (b);

        juce::MidiBuffer midi;
        p.processBlock (b, midi);

        for (int ch = 0; ch < p.getTotalNumOutputChannels(); ++ch)
        {
            if (! vocoding)
            {
                // Bit for bit, except that a signalling NaN comes back quiet from the
                // double-precision round trip.
                for (int i = 0; i < numSamples; ++i)
                {
                    const float x = input.getSample (ch, i), y = b.getSample (ch, i);
                    ASSERT_TRUE ((std::isnan (x) && std::isnan (y)) || std::memcmp (&x, &y, sizeof (float)) == 0)
                        << "pass-through changed channel " << ch << " sample " << position + i;
                }
                continue;
            }

            for (int i = 0; i < numSamples; ++i)
            {
                const float y = b.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (y)) << "channel " << ch << " sample " << position + i;
                ASSERT_LE (std::abs (y), outputBound) << "channel " << ch << " sample " << position + i;
                peak = std::max (peak, std::abs (y));
            }
        }
        position += numSamples;
    }

    template <typename Fill>
    float runAndMeasure (int numSamples, int block, Fill&& fill)
    {
        const float before = peak;
        peak = 0.0f;
        for (int done = 0; done < numSamples; done += block)
        {
            run (std::min (block, numSamples - done), fill);
            if (::testing::Test::HasFatalFailure())
                break;
        }
        const float measured = peak;
        peak = std::max (before, peak);
        return measured;
    }

    // The voice on the main input and the synth on the sidechain.
    float runNormal (int numSamples, int block)
    {
        return runAndMeasure (numSamples, block, [this] (bool carrier, long long n) { return normalSample (carrier, n, fs, rng); });
    }
};
} // namespace

//==============================================================================
class HostileInput : public ::testing::TestWithParam<std::tuple<Hostile, Bus>> {};

TEST_P (HostileInput, OutputStaysFiniteBoundedAndTheEngineRecovers)
{
    const Hostile kind = std::get<0> (GetParam());
    const Bus bus = std::get<1> (GetParam());

    for (const auto& [main, side] : { std::pair { stereo, stereo }, std::pair { stereo, mono }, std::pair { mono, mono } })
    {
        SCOPED_TRACE (main.size() * 10 + side.size());
        Stream s;
        s.setLayout (main, side);
        s.prepare (48000.0, 512);
        s.loudest();

        // The layouts in turn, as a user might switch them while the junk arrives.
        for (int layout = 0; layout < 4; ++layout)
        {
            s.p.dbBand8->setValueNotifyingHost (layout == 0 ? 1.0f : 0.0f);
            s.p.dbBand16->setValueNotifyingHost (layout == 1 ? 1.0f : 0.0f);
            s.p.dbBand32->setValueNotifyingHost (layout == 2 ? 1.0f : 0.0f);

            s.runAndMeasure (4096, 512, [&] (bool carrier, long long n)
            {
                const bool hit = bus == Bus::both || (carrier == (bus == Bus::side));
                return hit ? hostileSample (kind, n, s.fs, s.rng) : normalSample (carrier, n, s.fs, s.rng);
            });
            ASSERT_FALSE (HasFatalFailure());
        }

        // Ordinary audio afterwards is vocoded again: nothing stuck at NaN or silence.
        s.runNormal (4800, 480);
        EXPECT_GT (s.runNormal (4800, 480), 0.001f);
        ASSERT_FALSE (HasFatalFailure());
    }
}

INSTANTIATE_TEST_SUITE_P (Table, HostileInput,
    ::testing::Combine (::testing::Values (Hostile::nan, Hostile::infinities, Hostile::denormals, Hostile::squareLow,
                                           Hostile::squareHigh, Hostile::squareNyquist, Hostile::mixedGarbage),
                        ::testing::Values (Bus::main, Bus::side, Bus::both)),
    [] (const auto& param) { return std::string (nameOf (std::get<0> (param.param))) + "On" + nameOf (std::get<1> (param.param)); });

//==============================================================================
// Block sizes: a fixed size, or 0 for sizes drawn from 1 to 8192 at every block.
class RatesAndBlocks : public ::testing::TestWithParam<std::tuple<double, int>> {};

TEST_P (RatesAndBlocks, VocodeFiniteAndBounded)
{
    const double fs = std::get<0> (GetParam());
    const int block = std::get<1> (GetParam());
    Stream s;
    s.setLayout (stereo, stereo);
    // Hosts may send blocks larger than they announced; the varying case announces 256.
    s.prepare (fs, block > 0 ? block : 256);
    s.loudest();
    s.p.dbFormant->setValueNotifyingHost (1.0f);

    std::mt19937 sizes (7);
    const int total = std::max (3 * std::max (block, 1), 24000);
    float peak = 0.0f;
    for (int done = 0; done < total;)
    {
        const int n = block > 0 ? block : 1 + (int) (sizes() % 8192);
        peak = std::max (peak, s.runNormal (n, n));
        ASSERT_FALSE (HasFatalFailure());
        done += n;
    }

    EXPECT_GT (peak, 0.01f) << "nothing came out";
    RecordProperty ("peak", juce::String (peak, 3).toStdString());
}

INSTANTIATE_TEST_SUITE_P (Table, RatesAndBlocks,
    ::testing::Combine (::testing::Values (8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0,
                                           176400.0, 192000.0, 384000.0),
                        ::testing::Values (1, 3, 64, 441, 8192, 0)),
    [] (const auto& param)
    {
        const int block = std::get<1> (param.param);
        return std::to_string ((int) std::get<0> (param.param)) + "Hz_" + (block > 0 ? "Block" + std::to_string (block) : std::string ("VaryingBlocks"));
    });

//==============================================================================
// Bus layouts, band layouts, formant, enable and the sidechain's presence change
// between blocks, with and without the host preparing again, at changing rates.
TEST (MidStreamChanges, LayoutsBandsAndSidechainSwitchingKeepTheOutputSane)
{
    const std::pair<juce::AudioChannelSet, juce::AudioChannelSet> layouts[] = {
        { stereo, stereo }, { stereo, mono }, { stereo, off }, { mono, mono }, { mono, stereo }, { mono, off },
        { stereo, juce::AudioChannelSet::create5point1() }, { stereo, juce::AudioChannelSet::create7point1() }
    };
    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 384000.0 };

    Stream s;
    s.setLayout (stereo, stereo);
    s.prepare (48000.0, 512);
    std::mt19937 rng (23);
    int vocodedBlocks = 0;

    for (int step = 0; step < 300; ++step)
    {
        switch (rng() % 6)
        {
            case 0:   // the host changes the arrangement while stopped, then prepares again
            {
                const auto& [main, side] = layouts[rng() % std::size (layouts)];
                s.p.releaseResources();
                s.setLayout (main, side);
                s.prepare (rates[rng() % std::size (rates)], 1 + (int) (rng() % 2048));
                break;
            }
            case 1:   // the sidechain is unplugged or plugged back without a new prepare
                s.p.getBus (true, 1)->enable (! s.p.getBus (true, 1)->isEnabled());
                break;
            case 2:
                s.p.dbBand8->setValueNotifyingHost ((float) (rng() % 2));
                s.p.dbBand16->setValueNotifyingHost ((float) (rng() % 2));
                s.p.dbBand32->setValueNotifyingHost ((float) (rng() % 2));
                break;
            case 3:
                for (auto* level : { s.p.dbLow, s.p.dbMid, s.p.dbHigh, s.p.dbIn, s.p.dbFormant, s.p.dbRelease, s.p.dbOut })
                    level->setValueNotifyingHost ((float) (rng() % 1001) / 1000.0f);
                break;
            case 4:
                s.p.dbEnable->setValueNotifyingHost ((float) (rng() % 4 != 0));
                break;
            default:
                break;
        }

        const int n = 1 + (int) (rng() % 3000);
        const bool junk = rng() % 5 == 0;
        s.run (n, [&] (bool carrier, long long i)
        {
            return junk ? hostileSample (Hostile::mixedGarbage, i, s.fs, s.rng) : normalSample (carrier, i, s.fs, s.rng);
        });
        ASSERT_FALSE (HasFatalFailure()) << "step " << step;
        vocodedBlocks += s.p.getBus (true, 1)->isEnabled() && s.p.dbEnable->get() ? 1 : 0;
    }

    EXPECT_GT (vocodedBlocks, 50);
    RecordProperty ("peak", juce::String (s.peak, 3).toStdString());
}

//==============================================================================
// A saved state whose text is not valid UTF-8 once made the framework's decoder read past
// the end of the host's data (found by the state fuzzer). Such data is damaged and
// changes nothing; valid multi-byte text is still read.
struct Utf8Case
{
    const char* name;
    std::vector<unsigned char> bytes;   // put inside an otherwise valid saved state
    bool accepted;
};

class StateText : public ::testing::TestWithParam<Utf8Case> {};

TEST_P (StateText, MalformedUtf8IsIgnoredAndValidUtf8Read)
{
    const auto& c = GetParam();
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS note=\"";
    text.append (c.bytes.begin(), c.bytes.end());
    text += "\" dbLow=\"0.25\"/>";

    // Kept exactly as long as the text, so a read past its end leaves the allocation.
    std::vector<char> data (8 + text.size());
    const juce::uint32 magic = 0x21324356, length = (juce::uint32) text.size();
    std::memcpy (data.data(), &magic, 4);
    std::memcpy (data.data() + 4, &length, 4);
    std::memcpy (data.data() + 8, text.data(), text.size());

    KorvaneAudioProcessor p;
    p.setStateInformation (data.data(), (int) data.size());
    EXPECT_FLOAT_EQ (p.dbLow->get(), c.accepted ? 0.25f : 0.5f);
}

INSTANTIATE_TEST_SUITE_P (Table, StateText, ::testing::Values (
    Utf8Case { "LeadByteFF", { 0xff, 0xff, 0xff, 0xff }, false },
    Utf8Case { "LoneContinuation", { 0x80 }, false },
    Utf8Case { "TruncatedSequence", { 0xe2, 0x82 }, false },
    Utf8Case { "BeyondUnicode", { 0xf4, 0x90, 0x80, 0x80 }, false },
    Utf8Case { "FuzzerFind", { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 'I', 'N', 'S', 'E', 'T', 0xff, 0xff }, false },
    Utf8Case { "ValidTwoByte", { 0xc3, 0xa9 }, true },
    Utf8Case { "ValidFourByte", { 0xf0, 0x9f, 0x8e, 0xb9 }, true }),
    [] (const auto& param) { return std::string (param.param.name); });
