/*
 * Checks the plugin processor with GoogleTest. It covers the parameter table and its snapping,
 * which bus layouts are accepted, fixed identity answers, and the audio callback's pass-through,
 * activity flags, denormal flushing and robustness. It then compares the callback sample for
 * sample against ReferenceVocoder and tests controlrun::read's per-frame capture. A Rig sets a
 * processor up in host order (layout, then rate and block size, then prepare) and makes a
 * repeatable noise-plus-saw buffer with the main channels first and the sidechain channels after
 * them. Most tests build a fresh Rig, run one or more blocks and compare channels bytewise against
 * a copy of the input or against each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "ControlRun.h"
#include "PluginProcessor.h"

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;
const auto mono = juce::AudioChannelSet::mono();
const auto stereo = juce::AudioChannelSet::stereo();
// The disabled set has no channels; used as a sidechain that carries nothing, so buffers then hold
// only the main channels.
const auto off = juce::AudioChannelSet::disabled();

// Adds the main input first and the sidechain second; Rig passes the main set again as the output,
// so its output always matches the main input.
Layout makeLayout (juce::AudioChannelSet main, juce::AudioChannelSet side, juce::AudioChannelSet out)
{
    Layout l;
    l.inputBuses.add (main);
    l.inputBuses.add (side);
    l.outputBuses.add (out);
    return l;
}

// A processor configured like a host would: layout, rate, block size, prepare.
struct Rig
{
    KorvaneAudioProcessor p;
    // Channel counts taken from the sets passed in; signal() lays out mainCh channels followed by
    // sideCh channels.
    int mainCh, sideCh;
    // Sample rate, used only by signal() to set the saw frequencies.
    double fs;

    Rig (juce::AudioChannelSet main, juce::AudioChannelSet side, double sampleRate = 48000.0, int block = 512)
        : mainCh (main.size()), sideCh (side.size()), fs (sampleRate)
    {
        // EXPECT rather than ASSERT, so a rejected layout is reported but the constructor still
        // goes on to set the rate and prepare.
        EXPECT_TRUE (p.setBusesLayout (makeLayout (main, side, main)));
        // Rate and block size are set before prepareToPlay, so prepare sees the same values a host
        // would have given.
        p.setRateAndBufferSizeDetails (sampleRate, block);
        p.prepareToPlay (sampleRate, block);
    }

    // Voice-like modulator (noise bursts) and a saw carrier; main channels first.
    juce::AudioBuffer<float> signal (int numSamples, int seed = 3) const
    {
        // With a disabled sidechain sideCh is 0 and the buffer holds only the main channels.
        juce::AudioBuffer<float> b (mainCh + sideCh, numSamples);
        // A fixed seed makes every call with the same seed give identical buffers, which lets
        // tests rebuild or compare signals bitwise.
        std::mt19937 rng ((unsigned) seed);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

        for (int i = 0; i < numSamples; ++i)
        {
            // Modulator: uniform noise in ±0.5 scaled by an envelope that swings between 0 and 1;
            // the +ch phase offset makes the two main channels differ.
            for (int ch = 0; ch < mainCh; ++ch)
                b.setSample (ch, i, noise (rng) * (float) (0.5 + 0.5 * std::sin (i * 0.002 + ch)));
            // Carrier: a rising saw in [-0.5, 0.5) at 110 Hz on the first sidechain channel and
            // 165 Hz on the second. At fs 48000 and i 480, fmod (480·110/48000, 1) = 0.1, giving
            // -0.4.
            for (int ch = 0; ch < sideCh; ++ch)
                b.setSample (mainCh + ch, i, (float) (std::fmod (i * (110.0 + 55.0 * ch) / fs, 1.0) - 0.5));
        }
        return b;
    }

    void run (juce::AudioBuffer<float>& b)
    {
        // Always empty; the Identity test shows the processor neither takes nor makes MIDI.
        juce::MidiBuffer midi;
        p.processBlock (b, midi);
    }
};

// Compares bytes over a's length, so 0.0 and -0.0 count as different. b's channel must hold at
// least as many samples as a's.
bool sameChannel (const juce::AudioBuffer<float>& a, int chA, const juce::AudioBuffer<float>& b, int chB)
{
    return std::memcmp (a.getReadPointer (chA), b.getReadPointer (chB), sizeof (float) * (size_t) a.getNumSamples()) == 0;
}
} // namespace

// Walks all 11 parameters in declared order. The three band switches default to Band32 on and the
// other two off, and every continuous control starts at 0.5.
TEST (Parameters, TableOfIdsNamesAndDefaults)
{
    KorvaneAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 11);

    const char* ids[] = { "dbEnable", "dbBand8", "dbBand16", "dbBand32", "dbLow", "dbMid", "dbHigh", "dbIn", "dbFormant", "dbRelease", "dbOut" };
    const char* names[] = { "Enable", "Band8", "Band16", "Band32", "LOW", "MID", "HIGH", "IN", "FORMANT", "RELEASE", "OUT" };
    const float defaults[] = { 1, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    const char* texts[] = { "On", "Off", "Off", "On", "0.50", "0.50", "0.50", "0.50", "0.50", "0.50", "0.50" };

    for (int i = 0; i < 11; ++i)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->paramID, ids[i]);
        EXPECT_EQ (param->getName (100), names[i]);
        EXPECT_EQ (param->getDefaultValue(), defaults[i]) << ids[i];
        EXPECT_EQ (param->getValue(), defaults[i]) << ids[i];
        EXPECT_EQ (param->getCurrentValueAsText(), texts[i]) << ids[i];
        EXPECT_TRUE (param->getLabel().isEmpty());
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_EQ (param->getVersionHint(), 0);
        // The index must equal the position in getParameters(), so declaration order is the order
        // hosts see.
        EXPECT_EQ (param->getParameterIndex(), i);
    }
    // No subgroups: the parameter tree is flat.
    EXPECT_EQ (p.getParameterTree().getSubgroups (false).size(), 0);
}

TEST (Parameters, ContinuousValuesSnapAndClampWithTwoDecimalText)
{
    KorvaneAudioProcessor p;
    // 0.12345 snaps to the 0.001 grid as 0.123 and prints with two decimals as "0.12"; the next
    // lines show values outside 0..1 clamp to the ends.
    p.dbLow->setValueNotifyingHost (0.12345f);
    EXPECT_FLOAT_EQ (p.dbLow->get(), 0.123f);
    EXPECT_EQ (p.dbLow->getCurrentValueAsText(), "0.12");

    p.dbMid->setValueNotifyingHost (1.7f);
    EXPECT_EQ (p.dbMid->get(), 1.0f);
    p.dbHigh->setValueNotifyingHost (-0.2f);
    EXPECT_EQ (p.dbHigh->get(), 0.0f);
    EXPECT_EQ (p.dbFormant->getNormalisableRange().interval, 0.001f);
}

// The band switches are separate booleans, not one choice. Turning Band16 on leaves Band8 and
// Band32 on, a normalised 0.5 reads as on, and 0.49 reads as off.
TEST (Parameters, SwitchesAreIndependentAndOnFromHalf)
{
    KorvaneAudioProcessor p;
    p.dbBand8->setValueNotifyingHost (0.5f);
    EXPECT_TRUE (p.dbBand8->get());
    p.dbBand16->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (p.dbBand8->get());
    EXPECT_TRUE (p.dbBand16->get());
    EXPECT_TRUE (p.dbBand32->get());
    p.dbBand32->setValueNotifyingHost (0.49f);
    EXPECT_FALSE (p.dbBand32->get());
}

// One table row: the main and side input sets, the output set, flags that leave out all input or
// all output buses, and the expected answer.
struct LayoutCase
{
    juce::AudioChannelSet main, side, out;
    bool noInput, noOutput, accepted;
};

class BusLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (BusLayouts, AcceptedWhenMainOutputIsMonoOrStereoAndMatchesInput)
{
    const auto c = GetParam();
    Layout l;
    // With noInput the layout has no input buses at all rather than disabled ones, and main and
    // side are ignored.
    if (! c.noInput)
    {
        l.inputBuses.add (c.main);
        l.inputBuses.add (c.side);
    }
    if (! c.noOutput)
        l.outputBuses.add (c.out);

    KorvaneAudioProcessor p;
    EXPECT_EQ (p.checkBusesLayoutSupported (l), c.accepted);
}

// Accepted rows have a mono or stereo output equal to the main input, with any sidechain including
// disabled or 5.1. Rejected rows have a mismatched output, a disabled main, a missing bus list, or
// a three- or six-channel main.
INSTANTIATE_TEST_SUITE_P (Table, BusLayouts, ::testing::Values (
    LayoutCase { mono, mono, mono, false, false, true },
    LayoutCase { mono, stereo, mono, false, false, true },
    LayoutCase { mono, off, mono, false, false, true },
    LayoutCase { stereo, juce::AudioChannelSet::create5point1(), stereo, false, false, true },
    LayoutCase { stereo, off, stereo, false, false, true },
    LayoutCase { mono, mono, stereo, false, false, false },
    LayoutCase { stereo, mono, mono, false, false, false },
    LayoutCase { off, mono, stereo, false, false, false },
    LayoutCase { {}, {}, stereo, true, false, false },
    LayoutCase { stereo, stereo, {}, false, true, false },
    LayoutCase { juce::AudioChannelSet::createLCR(), mono, juce::AudioChannelSet::createLCR(), false, false, false },
    LayoutCase { juce::AudioChannelSet::create5point1(), mono, juce::AudioChannelSet::create5point1(), false, false, false }));

TEST (Identity, BusesProgramsMidiAndTail)
{
    KorvaneAudioProcessor p;
    EXPECT_EQ (p.getName(), "Korvane");
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    // The sidechain bus starts enabled and stereo.
    EXPECT_EQ (p.getBus (true, 1)->getCurrentLayout(), stereo);
    EXPECT_TRUE (p.getBus (true, 1)->isEnabled());

    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getNumPrograms(), 1);
    // An out-of-range program index leaves the current program at 0, and program names for any
    // index are empty.
    p.setCurrentProgram (5);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (5).isEmpty());
    EXPECT_TRUE (p.hasEditor());
}

// With Enable off, all four channels come back bit for bit, and the activity flags are still set
// from the input levels.
TEST (AudioCallback, DisabledPassesThroughBitExactAndStillReportsActivity)
{
    Rig rig (stereo, stereo);
    rig.p.dbEnable->setValueNotifyingHost (0.0f);
    auto b = rig.signal (1024);
    const auto original = b;
    rig.run (b);

    for (int ch = 0; ch < 4; ++ch)
        EXPECT_TRUE (sameChannel (b, ch, original, ch)) << ch;
    EXPECT_TRUE (rig.p.mainInputActive.load());
    EXPECT_TRUE (rig.p.sidechainInputActive.load());
}

// A host's bypass goes through the framework's pass-through; the lamps still follow the
// inputs, in both precisions, with the callback's threshold.
TEST (AudioCallback, BypassedPassesThroughAndTheFlagsFollowTheInputs)
{
    struct Case { const char* name; float mainPeak, sidePeak; bool mainActive, sideActive; };
    // In the threshold row, main is one float step below 0.001f and side is exactly 0.001f, so the
    // two neighbouring floats must land on opposite sides. A NaN peak must count as silent.
    const Case cases[] = {
        { "both silent", 0.0f, 0.0f, false, false },
        { "carrier only", 0.0f, 0.5f, false, true },
        { "voice only", 0.5f, 0.0f, true, false },
        { "either side of the threshold", std::nextafter (0.001f, 0.0f), 0.001f, false, true },
        { "not a number", std::numeric_limits<float>::quiet_NaN(), 0.0f, false, false },
    };

    // Every case runs through both the float and the double bypass entry.
    for (const bool doublePrecision : { false, true })
        for (const auto& c : cases)
        {
            Rig rig (stereo, stereo);
            auto lit = rig.signal (512);
            rig.run (lit);   // both lamps lit by a normal block first
            // Both flags start true, so a false afterwards shows the bypass block itself cleared
            // it.
            ASSERT_TRUE (rig.p.mainInputActive.load() && rig.p.sidechainInputActive.load());

            juce::AudioBuffer<float> b (4, 512);
            b.clear();
            // The main peak is put on channel 1, the right main channel, and negated, so the flag
            // must come from the magnitude and not only from channel 0.
            b.setSample (1, 100, -c.mainPeak);
            // The side peak goes on channel 3, the right sidechain channel.
            b.setSample (3, 200, c.sidePeak);
            const auto original = b;
            juce::MidiBuffer midi;
            if (doublePrecision)
            {
                juce::AudioBuffer<double> d;
                // Widened to double for the bypass and narrowed back afterwards, so the bitwise
                // check below still compares against the float original.
                d.makeCopyOf (b);
                rig.p.processBlockBypassed (d, midi);
                b.makeCopyOf (d);
            }
            else
                rig.p.processBlockBypassed (b, midi);

            EXPECT_EQ (rig.p.mainInputActive.load(), c.mainActive) << c.name << " " << doublePrecision;
            EXPECT_EQ (rig.p.sidechainInputActive.load(), c.sideActive) << c.name << " " << doublePrecision;
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_TRUE (sameChannel (b, ch, original, ch)) << c.name << " channel " << ch;
        }
}

TEST (AudioCallback, WithoutSidechainTheVoicePassesThrough)
{
    // A disabled sidechain gives a two-channel buffer. The voice must come out unchanged even with
    // Enable at its default of on, and the sidechain flag stays false.
    Rig rig (stereo, off);
    auto b = rig.signal (1024);
    const auto original = b;
    rig.run (b);

    EXPECT_TRUE (sameChannel (b, 0, original, 0));
    EXPECT_TRUE (sameChannel (b, 1, original, 1));
    EXPECT_TRUE (rig.p.mainInputActive.load());
    EXPECT_FALSE (rig.p.sidechainInputActive.load());
}

// JUCE's standalone player passes as many channels as the sound card gives, which may be
// fewer than voice and sidechain need: what is missing counts as no sidechain.
TEST (AudioCallback, FewerChannelsThanTheBusesAnnounceCountAsNoSidechain)
{
    // Three channels keep both main channels and one sidechain channel, two keep only the main
    // pair, one keeps only the left voice; every kept channel must pass unchanged.
    for (const int channels : { 3, 2, 1 })
    {
        Rig rig (stereo, stereo);
        auto b = rig.signal (1024);
        // keepExistingContent true keeps the first channels, so channels are dropped from the end,
        // sidechain first.
        b.setSize (channels, 1024, true);
        const auto original = b;
        rig.run (b);
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_TRUE (sameChannel (b, ch, original, ch)) << channels << " channels, channel " << ch;
        EXPECT_FALSE (rig.p.sidechainInputActive.load()) << channels << " channels";
    }
}

TEST (AudioCallback, EnabledWithSidechainVocodes)
{
    Rig rig (stereo, stereo);
    auto b = rig.signal (8192);
    const auto original = b;
    rig.run (b);

    EXPECT_FALSE (sameChannel (b, 0, original, 0));
    // Measures only the second half, so the envelopes have had 4096 samples to rise first.
    EXPECT_GT (b.getMagnitude (0, 4096, 4096), 0.01f);
    // The sidechain channels are left as they came.
    EXPECT_TRUE (sameChannel (b, 2, original, 2));
    EXPECT_TRUE (sameChannel (b, 3, original, 3));
}

TEST (AudioCallback, SilentSidechainGivesSilence)
{
    Rig rig (stereo, stereo);
    auto b = rig.signal (4096);
    // Both carrier channels are zeroed; the test expects output exactly 0.0 whatever the voice
    // does, and the sidechain flag must drop.
    b.clear (2, 0, 4096);
    b.clear (3, 0, 4096);
    rig.run (b);
    EXPECT_EQ (b.getMagnitude (0, 0, 4096), 0.0f);
    EXPECT_FALSE (rig.p.sidechainInputActive.load());
}

TEST (AudioCallback, MonoSidechainFeedsBothSides)
{
    // Same voice on both main channels, mono carrier: both outputs are identical.
    Rig rig (stereo, mono);
    auto b = rig.signal (4096);
    // Channel 0 is copied onto 1 so both main channels carry the same voice. With one carrier
    // feeding both sides, the two outputs must then match bitwise.
    b.copyFrom (1, 0, b, 0, 0, 4096);
    rig.run (b);
    EXPECT_TRUE (sameChannel (b, 0, b, 1));
    EXPECT_GT (b.getMagnitude (0, 0, 4096), 0.0f);
}

TEST (AudioCallback, StereoSidechainKeepsSidesApart)
{
    // A carrier only on the left: the right output stays silent.
    Rig rig (stereo, stereo);
    auto b = rig.signal (4096);
    b.copyFrom (1, 0, b, 0, 0, 4096);
    // Silencing the right carrier must leave the right output exactly zero, so nothing from the
    // left carrier reaches the right side.
    b.clear (3, 0, 4096);
    rig.run (b);
    EXPECT_GT (b.getMagnitude (0, 0, 4096), 0.0f);
    EXPECT_EQ (b.getMagnitude (1, 0, 4096), 0.0f);
}

TEST (AudioCallback, MonoMainVocodesChannelZero)
{
    // Three channels in all: one main and two sidechain; only channel 0 is the output and it must
    // change and stay finite.
    Rig rig (mono, stereo);
    auto b = rig.signal (4096);
    const auto original = b;
    rig.run (b);
    EXPECT_FALSE (sameChannel (b, 0, original, 0));
    EXPECT_TRUE (std::isfinite (b.getMagnitude (0, 0, 4096)));
}

TEST (AudioCallback, ActivityThresholdIsStrict)
{
    struct Case { double peak; bool active; };
    // Double-precision entry. A peak of exactly 0.001 is inactive while 0.0010001 is active, so
    // the comparison is strictly greater than.
    for (auto c : { Case { 0.001, false }, Case { 0.0010001, true }, Case { 0.0, false } })
    {
        Rig rig (stereo, stereo);
        juce::AudioBuffer<double> b (4, 64);
        b.clear();
        // Negative on the right main channel, so the flag must come from the magnitude.
        b.setSample (1, 10, -c.peak);
        b.setSample (3, 20, c.peak);
        juce::MidiBuffer midi;
        rig.p.processBlock (b, midi);
        EXPECT_EQ (rig.p.mainInputActive.load(), c.active) << c.peak;
        EXPECT_EQ (rig.p.sidechainInputActive.load(), c.active) << c.peak;
    }
}

TEST (AudioCallback, EmptyBlockClearsFlagsAndKeepsEngineState)
{
    Rig rig (stereo, stereo);
    auto b = rig.signal (1024);
    rig.run (b);
    ASSERT_TRUE (rig.p.mainInputActive.load());
    // The engine is copied by value so its bytes can be compared with memcmp after the empty
    // block.
    const CDSP before = *rig.p.engine;

    // Four channels and zero samples: both flags must go false and not one engine byte may change.
    juce::AudioBuffer<float> empty (4, 0);
    rig.run (empty);
    EXPECT_FALSE (rig.p.mainInputActive.load());
    EXPECT_FALSE (rig.p.sidechainInputActive.load());
    EXPECT_EQ (std::memcmp (&before, rig.p.engine.get(), sizeof (CDSP)), 0);
}

TEST (AudioCallback, TinySamplesAreFlushedAndTheThresholdIsExclusive)
{
    // Drives a fresh mono rig with a constant modulator against a sine carrier and returns output
    // channel 0.
    auto outputFor = [] (double modulatorSample)
    {
        Rig rig (mono, mono);
        juce::AudioBuffer<double> b (2, 256);
        for (int i = 0; i < 256; ++i)
        {
            b.setSample (0, i, modulatorSample);
            b.setSample (1, i, std::sin (i * 0.1));
        }
        juce::MidiBuffer midi;
        rig.p.processBlock (b, midi);
        return std::vector<double> (b.getReadPointer (0), b.getReadPointer (0) + 256);
    };

    // 1e-16 must give output identical to silence and 1e-15 must not, so the flush boundary lies
    // between them.
    EXPECT_EQ (outputFor (1e-16), outputFor (0.0));
    EXPECT_NE (outputFor (1e-15), outputFor (0.0));
}

TEST (AudioCallback, NonFiniteInputDoesNotPoisonTheEngine)
{
    Rig rig (stereo, stereo);
    auto b = rig.signal (512);
    b.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    b.setSample (1, 200, std::numeric_limits<float>::infinity());
    b.setSample (2, 300, -std::numeric_limits<float>::infinity());
    b.setSample (3, 400, std::numeric_limits<float>::quiet_NaN());
    rig.run (b);

    // Four more blocks with new seeds must be entirely finite and not silent, so the bad samples
    // left no NaN or infinity in filter or envelope state.
    for (int block = 0; block < 4; ++block)
    {
        auto next = rig.signal (512, block + 10);
        rig.run (next);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (next.getSample (ch, i)));
        EXPECT_GT (next.getMagnitude (0, 0, 512), 0.0f);
    }
}

TEST (AudioCallback, LowSampleRatesStayFiniteAndBounded)
{
    // In ReferenceVocoder's design, with FORMANT at 1 the top carrier filter sits at 10500 × 1.5 ×
    // 1.05 ≈ 16538 Hz, far above the 4000 Hz Nyquist at 8000 Hz. With IN and OUT also at maximum,
    // 40 blocks must stay finite with a peak under 100.
    for (double fs : { 8000.0, 16000.0, 22050.0, 32000.0 })
    {
        Rig rig (stereo, stereo, fs);
        rig.p.dbFormant->setValueNotifyingHost (1.0f);
        rig.p.dbIn->setValueNotifyingHost (1.0f);
        rig.p.dbOut->setValueNotifyingHost (1.0f);
        float peak = 0.0f;

        for (int block = 0; block < 40; ++block)
        {
            auto b = rig.signal (512, block);
            rig.run (b);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (b.getSample (ch, i))) << fs;
            // This getMagnitude overload takes the peak over every channel, the sidechain saw
            // included.
            peak = std::max (peak, b.getMagnitude (0, 512));
        }
        EXPECT_LT (peak, 100.0f) << fs;
    }
}

TEST (AudioCallback, LayoutChangeTakesEffectAtTheNextBlockWithoutClearing)
{
    Rig rig (stereo, stereo);
    // Band8 is off by default, so the first block runs with Band16 alone and the second adds
    // Band32.
    rig.p.dbBand32->setValueNotifyingHost (0.0f);
    rig.p.dbBand16->setValueNotifyingHost (1.0f);
    auto b = rig.signal (512);
    rig.run (b);
    const CDSP after16 = *rig.p.engine;

    rig.p.dbBand32->setValueNotifyingHost (1.0f);
    auto next = rig.signal (512, 9);
    rig.run (next);

    // Rows 16..31 ran from their earlier (cleared) state with fresh coefficients, and rows
    // 0..15 carried their histories over.
    EXPECT_NE (rig.p.engine->a0 (20, 0), after16.a0 (20, 0));
    // A nonzero y1 in row 20 after one block shows the newly enabled rows actually ran.
    EXPECT_NE (rig.p.engine->y1 (20, 0), 0.0);
}

TEST (AudioCallback, FloatEntryMatchesDoubleEntry)
{
    // Two rigs fed the same values, one through float and one through double; output channels 0
    // and 1 must agree exactly once the double result is narrowed to float.
    Rig a (stereo, stereo), d (stereo, stereo);
    auto fb = a.signal (2048);
    juce::AudioBuffer<double> db (4, 2048);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 2048; ++i)
            db.setSample (ch, i, (double) fb.getSample (ch, i));

    a.run (fb);
    juce::MidiBuffer midi;
    d.p.processBlock (db, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (fb.getSample (ch, i), (float) db.getSample (ch, i));
}

// The whole audio callback against the formulas evaluated frame by frame, with host
// automation between blocks and the same flushing of denormals in both.
#include "ReferenceVocoder.h"

// Runs 20 blocks of growing length (100, 137, … 803 frames) with random continuous controls and
// cycling band switches, for stereo and mono, and compares every output sample exactly.
TEST (AudioCallback, MatchesTheFormulasFrameByFrame)
{
    for (bool twoChannels : { true, false })
    {
        const auto set = twoChannels ? stereo : mono;
        Rig rig (set, set, 48000.0, 512);
        // Created once per layout, so its filter and envelope state carries across blocks just as
        // the engine's does.
        auto ref = std::make_unique<ReferenceVocoder>();
        const int channels = twoChannels ? 2 : 1;
        juce::Random random (9);

        for (int block = 0; block < 20; ++block)
        {
            for (auto* p : { rig.p.dbLow, rig.p.dbMid, rig.p.dbHigh, rig.p.dbIn, rig.p.dbFormant, rig.p.dbRelease, rig.p.dbOut })
                p->setValueNotifyingHost (random.nextFloat());
            // Band16 is on every third block, Band32 every fourth and Band8 every other, so block
            // 0 has all three on and block 1 has none, which reaches the reference's 8-band case
            // with scale 1.0.
            rig.p.dbBand16->setValueNotifyingHost (block % 3 == 0 ? 1.0f : 0.0f);
            rig.p.dbBand32->setValueNotifyingHost (block % 4 == 0 ? 1.0f : 0.0f);
            rig.p.dbBand8->setValueNotifyingHost (block % 2 == 0 ? 1.0f : 0.0f);

            const int n = 100 + block * 37;
            juce::AudioBuffer<double> b (channels * 2, n);
            for (int ch = 0; ch < channels * 2; ++ch)
                for (int i = 0; i < n; ++i)
                    b.setSample (ch, i, (random.nextDouble() - 0.5) * (ch < channels ? 0.8 : 1.0));
            const auto input = b;

            juce::MidiBuffer midi;
            rig.p.processBlock (b, midi);

            juce::ScopedNoDenormals sameMode;
            const bool b8 = rig.p.dbBand8->get(), b16 = rig.p.dbBand16->get(), b32 = rig.p.dbBand32->get();
            // The band count is chosen Band32 first, then Band16, else 8. It is redesigned every
            // block with the FORMANT value the callback saw.
            ref->design (b32 ? 32 : (b16 ? 16 : 8), (double) rig.p.dbFormant->get(), 48000.0);

            for (int i = 0; i < n; ++i)
            {
                // In mono, l and r both read channel 0 and cl and cr both read channel 1.
                const double l = input.getSample (0, i), r = input.getSample (channels - 1, i);
                const double cl = input.getSample (channels, i), cr = input.getSample (channels * 2 - 1, i);
                double el = 0, er = 0;
                // Controls are read after processBlock; nothing moves them inside the block, so
                // these are the values the callback used.
                ref->process (l, r, cl, cr, &el, &er, b8, b16, b32,
                              rig.p.dbLow->get(), rig.p.dbMid->get(), rig.p.dbHigh->get(), rig.p.dbIn->get(),
                              rig.p.dbRelease->get(), rig.p.dbOut->get(), 48000.0, ! twoChannels);
                ASSERT_EQ (b.getSample (0, i), el) << "block " << block << " frame " << i;
                if (twoChannels)
                {
                    ASSERT_EQ (b.getSample (1, i), er) << "block " << block << " frame " << i;
                }
            }
        }
    }
}

// The callback's per-frame control reads: every frame is read, and each frame gets what
// was read at that frame: the first frame's values while nothing moves, and from the
// frame where a control moves, what is read from then on.
namespace
{
// A control whose value follows a clock that advances with every read of control 0.
struct ClockedControl
{
    // Shared by all controls of a case; it starts at -1 so control 0's first read makes it 0.
    int* clock;
    std::function<float (int)> valueAt;
    // Only control 0 advances the clock, so the clock counts how many times control 0 was read.
    bool advances;

    float get() const
    {
        if (advances)
            ++*clock;
        return valueAt (*clock);
    }
};
} // namespace

TEST (ControlRun, EachFrameGetsWhatItRead)
{
    struct Case
    {
        const char* name;
        int frames, changesAt, control;
        bool ramp, signOnly;
    };
    const Case cases[] = {
        { "held over a full run", 128, -1, 0, false, false },
        { "a single frame", 1, -1, 0, false, false },
        { "low steps at the second frame", 128, 1, 0, false, false },
        { "release steps mid-run", 128, 57, 4, false, false },
        { "out steps at the last frame", 128, 127, 5, false, false },
        { "only the sign bit changes", 16, 3, 2, false, true },
        { "in moves at every frame from the tenth", 64, 10, 3, true, false },
    };

    for (const auto& c : cases)
    {
        // heldValues[2] is 0.0, so the sign-only case turns it into -0.0. That compares equal as a
        // float but differs bitwise, which the memcmp checks below catch.
        const float heldValues[controlrun::count] = { 0.5f, 0.25f, 0.0f, 0.75f, 0.125f, 1.0f };
        int clock = -1;
        ClockedControl controls[controlrun::count];
        const ClockedControl* sources[controlrun::count];
        for (int k = 0; k < controlrun::count; ++k)
        {
            // Returns the held value until the clock reaches changesAt for the chosen control.
            // From then it returns the negated value, a ramp of 0.001 per frame, or one 0.1 step.
            // In the ramp case control 3 at t = 12 gives 0.75 + 0.001 × 3.
            controls[k] = { &clock, [&, k] (int t) -> float
            {
                if (k != c.control || c.changesAt < 0 || t < c.changesAt)
                    return heldValues[k];
                if (c.signOnly)
                    return -heldValues[k];
                return heldValues[k] + (c.ramp ? 0.001f * (float) (t - c.changesAt + 1) : 0.1f);
            }, k == 0 };
            sources[k] = &controls[k];
        }

        std::vector<double> arrays[controlrun::count];
        for (auto& a : arrays)
            a.assign (128, -1.0);
        double* const dest[controlrun::count] = { arrays[0].data(), arrays[1].data(), arrays[2].data(),
                                                  arrays[3].data(), arrays[4].data(), arrays[5].data() };
        const bool held = controlrun::read (sources, c.frames, dest);
        // The clock started at -1, so this is the number of reads of control 0.
        const int reads = clock + 1;

        EXPECT_EQ (held, c.changesAt < 0) << c.name;
        // Every frame once; the frame that shows a change may be read a second time.
        EXPECT_GE (reads, c.frames) << c.name;
        EXPECT_LE (reads, c.frames + (held ? 0 : 1)) << c.name;

        for (int k = 0; k < controlrun::count; ++k)
        {
            // Frame 0 must get the held values in every case; when read reports held, the test
            // checks nothing past frame 0.
            EXPECT_EQ (arrays[k][0], (double) heldValues[k]) << c.name;
            if (held)
                continue;

            for (int f = 1; f < c.frames; ++f)
            {
                const double v = arrays[k][(size_t) f];
                const std::string where = std::string (c.name) + ": control " + std::to_string (k) + ", frame " + std::to_string (f);
                if (k != c.control || f < c.changesAt)
                    EXPECT_EQ (std::memcmp (&v, &arrays[k][0], sizeof (double)), 0) << where;
                else if (c.ramp)
                    EXPECT_GT (v, arrays[k][(size_t) f - 1]) << where << ": read anew at every frame";
                else
                {
                    // The value after the step is taken straight from valueAt at changesAt, which
                    // does not move the clock.
                    const double moved = (double) controls[k].valueAt (c.changesAt);
                    EXPECT_EQ (std::memcmp (&v, &moved, sizeof (double)), 0) << where;
                }
            }
        }
    }
}
