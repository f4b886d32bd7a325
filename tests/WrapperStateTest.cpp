// States crafted as an attacker would, handed to the built VST3 and LV2 binaries the way
// hosts hand theirs over: JUCE's format wrappers read them before Korvane does. A lie in a
// size or a count leaves the host running, its memory bounded and Korvane's values as they
// were; a good state still loads, in one read or in many short ones.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "WrapperStateSupport.h"

#include <climits>
#include <functional>

namespace
{
using juce::MemoryBlock;

// The private-data trailer JUCE's VST3 wrapper appends: the plug-in's state, an int64 0, a
// ValueTree, the tree's size as an int64, and this identifier.
constexpr const char* privateDataId = "JUCEPrivateData";
constexpr size_t sizeFieldAndId = 8 + 15;

struct Vst3Parts
{
    MemoryBlock whole, korvane, tree;
};

// A good component state, saved by an instance holding the custom values.
const Vst3Parts& goodVst3State()
{
    static const Vst3Parts parts = []
    {
        Vst3Parts result;
        auto source = wrapperstate::loadVst3();
        if (source == nullptr)
            return result;
        wrapperstate::setCustomValues (*source);
        result.whole = wrapperstate::componentState (*source);

        const auto size = result.whole.getSize();
        if (size < 2 * sizeFieldAndId || std::memcmp ((const char*) result.whole.getData() + size - 15, privateDataId, 15) != 0)
        {
            ADD_FAILURE() << "the VST3 state has no private-data trailer";
            return result;
        }
        const auto treeSize = (size_t) juce::ByteOrder::littleEndianInt64 ((const char*) result.whole.getData() + size - sizeFieldAndId);
        const auto treeStart = size - sizeFieldAndId - treeSize;
        result.korvane = MemoryBlock (result.whole.getData(), treeStart - 8);
        result.tree = MemoryBlock ((const char*) result.whole.getData() + treeStart, treeSize);
        return result;
    }();
    return parts;
}

MemoryBlock withTrailer (const MemoryBlock& korvane, const MemoryBlock& tree, juce::uint64 claimedTreeSize)
{
    juce::MemoryOutputStream out;
    out.write (korvane.getData(), korvane.getSize());
    out.writeInt64 (0);
    out.write (tree.getData(), tree.getSize());
    out.writeInt64 ((juce::int64) claimedTreeSize);
    out << privateDataId;
    return out.getMemoryBlock();
}

// A trailer tree in ValueTree's stream form, built by hand where the lie is in its counts.
MemoryBlock tree (const std::function<void (juce::MemoryOutputStream&)>& body)
{
    juce::MemoryOutputStream out;
    out.writeString (privateDataId);
    body (out);
    return out.getMemoryBlock();
}

MemoryBlock nestedTrees (int depth)
{
    return tree ([depth] (juce::MemoryOutputStream& out)
    {
        out.writeCompressedInt (0);     // properties
        out.writeCompressedInt (1);     // children
        for (int level = 1; level <= depth; ++level)
        {
            out.writeString ("t");
            out.writeCompressedInt (0);
            out.writeCompressedInt (level < depth ? 1 : 0);
        }
    });
}

MemoryBlock manyProperties (int count)
{
    return tree ([count] (juce::MemoryOutputStream& out)
    {
        out.writeCompressedInt (count);
        for (int i = 0; i < count; ++i)
        {
            out.writeString ("p" + juce::String (i));
            out.writeCompressedInt (0);     // a void value
        }
        out.writeCompressedInt (0);
    });
}

MemoryBlock bypassTree (const juce::var& value)
{
    juce::ValueTree t (privateDataId);
    t.setProperty ("Bypass", value, nullptr);
    juce::MemoryOutputStream out;
    t.writeToStream (out);
    return out.getMemoryBlock();
}

enum class Outcome { unchanged, loads, loadsBypassed };

struct Vst3Case
{
    const char* name;
    std::function<MemoryBlock (const Vst3Parts&)> make;
    Outcome outcome;
};

void PrintTo (const Vst3Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Vst3Case> vst3Cases
{
    // The size in front of the identifier, checked against the bytes present: unchecked,
    // it moved the tree's start far outside the state (a crash) or handed Korvane a size
    // past the end of its buffer.
    { "TreeSizeLargerThanTheState", [] (const Vst3Parts& s) { return withTrailer (s.korvane, s.tree, s.whole.getSize() + 1000); }, Outcome::unchanged },
    { "TreeSizeFarBeyondTheState", [] (const Vst3Parts& s) { return withTrailer (s.korvane, s.tree, ((juce::uint64) 1 << 40) + s.whole.getSize()); }, Outcome::unchanged },
    { "TreeSizeWrapsPastTheEnd", [] (const Vst3Parts& s) { return withTrailer (s.korvane, s.tree, ~(juce::uint64) 0 - 99); }, Outcome::unchanged },
    { "TreeSizeLeavesNoRoomForItsFraming", [] (const Vst3Parts& s) { return withTrailer (s.korvane, s.tree, s.whole.getSize() - sizeFieldAndId); }, Outcome::unchanged },
    { "TreeSizeOneMoreThanThere", [] (const Vst3Parts& s) { return withTrailer (s.korvane, s.tree, s.korvane.getSize() + 8 + s.tree.getSize() + 1); }, Outcome::unchanged },
    { "SizeAndIdentifierAlone", [] (const Vst3Parts&)
        {
            juce::MemoryOutputStream out;
            out.writeInt64 (0);
            out << privateDataId;
            return out.getMemoryBlock();
        }, Outcome::unchanged },
    // A size that fits, with a tree that lies: Korvane's state is handed over, the tree
    // costs no more than its bytes.
    { "FiftyThousandNestedTrees", [] (const Vst3Parts& s) { auto t = nestedTrees (50000); return withTrailer (s.korvane, t, t.getSize()); }, Outcome::loads },
    { "PropertyCountOfIntMax", [] (const Vst3Parts& s)
        {
            auto t = tree ([] (juce::MemoryOutputStream& out) { out.writeCompressedInt (INT_MAX); out.writeString ("Bypass"); out.writeCompressedInt (1); out.writeByte (2); });
            return withTrailer (s.korvane, t, t.getSize());
        }, Outcome::loads },
    { "TwoHundredThousandPropertyNames", [] (const Vst3Parts& s) { auto t = manyProperties (200000); return withTrailer (s.korvane, t, t.getSize()); }, Outcome::loads },
    { "ArrayCountOfIntMax", [] (const Vst3Parts& s)
        {
            auto t = tree ([] (juce::MemoryOutputStream& out)
            {
                out.writeCompressedInt (1);
                out.writeString ("Array");
                out.writeCompressedInt (6);             // the value's size: marker and count
                out.writeByte (7);                      // an array
                out.writeCompressedInt (INT_MAX);       // of INT_MAX elements, none present
                out.writeCompressedInt (0);
            });
            return withTrailer (s.korvane, t, t.getSize());
        }, Outcome::loads },
    { "TreeOfRandomBytes", [] (const Vst3Parts& s)
        {
            MemoryBlock t (4096);
            juce::Random random (27);
            random.fillBitsRandomly (t.getData(), t.getSize());
            return withTrailer (s.korvane, t, t.getSize());
        }, Outcome::loads },
    // What the wrapper itself writes still reads.
    { "GoodState", [] (const Vst3Parts& s) { return s.whole; }, Outcome::loads },
    { "GoodStateWithBypassOn", [] (const Vst3Parts& s) { auto t = bypassTree (true); return withTrailer (s.korvane, t, t.getSize()); }, Outcome::loadsBypassed },
};

class WrapperVst3State : public ::testing::TestWithParam<Vst3Case> {};
} // namespace

TEST_P (WrapperVst3State, HostStaysUpAndKorvaneGetsOnlyAConsistentState)
{
    const auto& good = goodVst3State();
    ASSERT_FALSE (good.korvane.isEmpty());
    auto p = wrapperstate::loadVst3();
    ASSERT_NE (p, nullptr);
    ASSERT_NE (p->getBypassParameter(), nullptr);
    const auto before = wrapperstate::korvaneValues (*p);
    ASSERT_NE (before, wrapperstate::customValues());

    const auto crafted = wrapperstate::vst3HostState (GetParam().make (good));
    const auto peaks = wrapperstate::memoryPeaks();
    p->setStateInformation (crafted.getData(), (int) crafted.getSize());
    wrapperstate::expectBoundedGrowth (peaks);

    const auto after = wrapperstate::korvaneValues (*p);
    if (GetParam().outcome == Outcome::unchanged)
        EXPECT_EQ (after, before);
    else
        wrapperstate::expectCustomValues (after);
    EXPECT_EQ (p->getBypassParameter()->getValue(), GetParam().outcome == Outcome::loadsBypassed ? 1.0f : 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Crafted, WrapperVst3State, ::testing::ValuesIn (vst3Cases),
                          [] (const auto& info) { return std::string (info.param.name); });

// A host may hand the state over in short reads, with or without telling its size.
TEST (WrapperVst3Stream, StateStreamedInShortReadsLoads)
{
    const auto& good = goodVst3State();
    ASSERT_FALSE (good.whole.isEmpty());

    struct Reading { int bytesPerRead; bool sizeKnown; };
    for (auto reading : { Reading { 1, true }, Reading { 7, true }, Reading { 100, true }, Reading { 7, false } })
    {
        SCOPED_TRACE (std::to_string (reading.bytesPerRead) + " bytes a read, size " + (reading.sizeKnown ? "known" : "unknown"));
        auto p = wrapperstate::loadVst3();
        ASSERT_NE (p, nullptr);
        wrapperstate::TestStream stream (good.whole, reading.bytesPerRead, reading.sizeKnown);
        EXPECT_EQ (wrapperstate::componentOf (*p)->setState (&stream), Steinberg::kResultTrue);

        // What the component now holds, restored through the host into a second instance.
        auto q = wrapperstate::loadVst3();
        ASSERT_NE (q, nullptr);
        const auto held = wrapperstate::vst3HostState (wrapperstate::componentState (*p));
        q->setStateInformation (held.getData(), (int) held.getSize());
        wrapperstate::expectCustomValues (wrapperstate::korvaneValues (*q));
    }
}

namespace
{
struct Lv2Case
{
    const char* name;
    std::function<std::string (const std::string& goodDigits, const std::string& goodChars)> make;
    bool loads;
};

void PrintTo (const Lv2Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Lv2Case> lv2Cases
{
    { "MinusOne", [] (auto&, auto& chars) { return "-1." + chars; }, false },
    { "FourGigabytesLessOne", [] (auto&, auto& chars) { return "4294967295." + chars; }, false },
    { "IntMaxWithFourCharacters", [] (auto&, auto&) { return std::string ("2147483647.AAAA"); }, false },
    { "BeyondSixtyFourBits", [] (auto&, auto& chars) { return "18446744073709551617." + chars; }, false },
    { "SignedSize", [] (auto& digits, auto& chars) { return "+" + digits + "." + chars; }, false },
    { "SpaceBeforeSize", [] (auto& digits, auto& chars) { return " " + digits + "." + chars; }, false },
    { "NoSize", [] (auto&, auto& chars) { return "." + chars; }, false },
    { "NoDot", [] (auto& digits, auto& chars) { return digits + chars; }, false },
    { "Empty", [] (auto&, auto&) { return std::string(); }, false },
    { "SizeOneMoreThanTheCharactersHold", [] (auto& digits, auto& chars) { return std::to_string (std::stoi (digits) + 1) + "." + chars; }, false },
    { "SizeOneLessThanTheCharactersHold", [] (auto& digits, auto& chars) { return std::to_string (std::stoi (digits) - 1) + "." + chars; }, false },
    { "CharacterOutsideTheEncoding", [] (auto& digits, auto& chars) { auto c = chars; c[c.size() / 2] = '/'; return digits + "." + c; }, false },
    { "GoodState", [] (auto& digits, auto& chars) { return digits + "." + chars; }, true },
};

class WrapperLv2State : public ::testing::TestWithParam<Lv2Case> {};
} // namespace

// Each state goes in as a preset file that lilv reads and restores, as LV2 hosts load one.
TEST_P (WrapperLv2State, PresetRestoresOnlyAConsistentState)
{
    const auto& good = goodVst3State();
    ASSERT_FALSE (good.korvane.isEmpty());
    // An LV2 state holds Korvane's own state alone, in MemoryBlock's base-64 form.
    const auto goodText = good.korvane.toBase64Encoding().toStdString();
    const auto dot = goodText.find ('.');
    ASSERT_NE (dot, std::string::npos);
    const auto digits = goodText.substr (0, dot), chars = goodText.substr (dot + 1);

    wrapperstate::Lv2Instance plugin;
    ASSERT_TRUE (plugin.isValid());
    const auto before = plugin.storedState();
    ASSERT_FALSE (before.empty());
    ASSERT_NE (before, goodText);

    const auto peaks = wrapperstate::memoryPeaks();
    ASSERT_TRUE (plugin.restorePresetFile (GetParam().make (digits, chars)));
    wrapperstate::expectBoundedGrowth (peaks);

    EXPECT_EQ (plugin.storedState(), GetParam().loads ? goodText : before);
}

INSTANTIATE_TEST_SUITE_P (Crafted, WrapperLv2State, ::testing::ValuesIn (lv2Cases),
                          [] (const auto& info) { return std::string (info.param.name); });
