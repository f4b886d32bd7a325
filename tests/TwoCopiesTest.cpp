// Two copies of the same plug-ins in one host: the package's, and an older copy in the
// user's folders (~/.lv2, ~/.vst3). A host then maps both binaries, and may take one
// copy's DSP and the other's editor. glibc keeps the copy loaded first mapped for good
// (it defines unique symbols, which glibc never unloads), but the other one is really
// unmapped when the host lets it go; a thread it started that still runs then runs in
// code that is gone. Here a host loads, plays, opens and closes instances of every
// identity and format from two copies, in a process of its own: the test fails if that
// process dies of a signal, before or at its exit.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"

// JUCE's own single step of its Linux event loop (defined in juce_events, not in its headers).
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
const char* const copiesVariable = "KORVANE_TWO_COPIES_DIR";

struct Bundle
{
    const char* sourceDir;      // the built bundle
    const char* name;           // its folder's name
    juce::String lv2Uri;        // empty for a VST3

    // Where a copy keeps it: LV2 and VST3 bundles in folders of their own, as installed.
    juce::File in (const juce::File& copy) const
    {
        return copy.getChildFile (lv2Uri.isEmpty() ? "vst3" : "lv2").getChildFile (name);
    }
};

// The built bundles, as they sit in an install.
std::vector<Bundle> bundles()
{
    auto vst3 = [] (const char* binaryDir) { return juce::File (binaryDir).getParentDirectory().getParentDirectory(); };
    static const auto korvaneVst3 = vst3 (KORVANE_VST3_BINARY_DIR).getFullPathName();
    static const auto splitVst3 = vst3 (KORVANE_SPLIT_VST3_BINARY_DIR).getFullPathName();
    return { { korvaneVst3.toRawUTF8(), "Korvane.vst3", {} },
             { splitVst3.toRawUTF8(), "Korvane Split.vst3", {} },
             { KORVANE_LV2_BUNDLE, "Korvane.lv2", KORVANE_LV2_URI },
             { KORVANE_SPLIT_LV2_BUNDLE, "Korvane Split.lv2", KORVANE_SPLIT_LV2_URI } };
}

void pumpMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// How many of the binaries under `folder` are mapped into this process now.
int binariesMappedFrom (const juce::File& folder)
{
    std::ifstream maps ("/proc/self/maps");
    std::set<std::string> files;
    const auto prefix = folder.getFullPathName().toStdString() + "/";
    for (std::string line; std::getline (maps, line);)
        if (const auto at = line.find (prefix); at != std::string::npos && line.size() > 3 && line.compare (line.size() - 3, 3, ".so") == 0)
            files.insert (line.substr (at));
    return (int) files.size();
}

// Plays a block, and opens the editor on the display (when there is one) and closes it
// again, as a host's window would, its queue handled before it goes.
void exercise (juce::AudioPluginInstance& p)
{
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 512);
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, 0.25f * (float) std::sin (0.05 * i * (ch + 1)));
    juce::MidiBuffer midi;
    p.processBlock (block, midi);

    // The parameters changed as a fuzzing host changes them.
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (0.25f);
    p.processBlock (block, midi);

    if (std::getenv ("DISPLAY") != nullptr && p.hasEditor())
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        if (editor != nullptr)
        {
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
            pumpMessages (300);
            const auto giveUpAt = juce::Time::getMillisecondCounter() + 5000;
            while (juce::dispatchNextMessageOnSystemQueue (true) && juce::Time::getMillisecondCounter() < giveUpAt)
            {
            }
            editor.reset();
            pumpMessages (100);
        }
    }
    p.releaseResources();
}
} // namespace

// The host: run in a process of its own by the test below, with the two copies prepared.
TEST (TwoCopiesInOneHost, DISABLED_Host)
{
    const char* dir = std::getenv (copiesVariable);
    ASSERT_NE (dir, nullptr) << "run by TwoCopiesInOneHost.NeitherCrashesTheHostNorItsExit";
    const juce::File copies[] = { juce::File (dir).getChildFile ("package"), juce::File (dir).getChildFile ("user") };

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    lv2.searchPathsForPlugins (juce::FileSearchPath (copies[0].getChildFile ("lv2").getFullPathName() + ";"
                                                     + copies[1].getChildFile ("lv2").getFullPathName()),
                               true, false);
    bool bothMapped = false;

    // Rounds in which instances of both copies live at once and go in either order, with
    // time between for any thread of an unloaded copy to run. A VST3 is loaded from each
    // copy by its path. An LV2 plug-in is named by its URI, and lilv picks the binaries:
    // with JUCE 7.0.5's lilv, the DSP of both instances from one copy and their editors
    // from the other, the case in which the editors' copy holds no instance of its own.
    for (int round = 0; round < 3; ++round)
    {
        for (const auto& bundle : bundles())
        {
            std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
            for (const auto& copy : copies)
            {
                auto& format = bundle.lv2Uri.isEmpty() ? static_cast<juce::AudioPluginFormat&> (vst3)
                                                       : static_cast<juce::AudioPluginFormat&> (lv2);
                const auto id = bundle.lv2Uri.isEmpty() ? bundle.in (copy).getFullPathName() : bundle.lv2Uri;
                juce::OwnedArray<juce::PluginDescription> types;
                format.findAllTypesForFile (types, id);
                ASSERT_FALSE (types.isEmpty()) << id;
                juce::String error;
                auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
                ASSERT_NE (instance, nullptr) << id << ": " << error;
                exercise (*instance);
                instances.push_back (std::move (instance));
            }
            bothMapped = bothMapped || (binariesMappedFrom (copies[0]) > 0 && binariesMappedFrom (copies[1]) > 0);

            if (round % 2 == 1)
                std::reverse (instances.begin(), instances.end());
            for (auto& instance : instances)
            {
                instance.reset();
                pumpMessages (300);
            }
        }
    }
    EXPECT_TRUE (bothMapped) << "the host never had both copies loaded at once";
}

TEST (TwoCopiesInOneHost, NeitherCrashesTheHostNorItsExit)
{
    // Real copies, not links: the loader tells binaries apart by file.
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("korvane-two-copies-" + juce::String ((int) getpid()));
    dir.deleteRecursively();
    for (const char* copy : { "package", "user" })
        for (const auto& bundle : bundles())
            ASSERT_TRUE (juce::File (bundle.sourceDir).copyDirectoryTo (bundle.in (dir.getChildFile (copy))))
                << bundle.sourceDir;

    // The host process, with an empty home and an empty LV2_PATH, which the LV2 host of this
    // test binary reads in place of ~/.lv2 and the system's folders: no other copy is found,
    // not even the package's.
    const auto home = dir.getChildFile ("home");
    home.createDirectory();
    const auto log = dir.getChildFile ("host.log");
    Program host;
    ASSERT_TRUE (host.start ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString(),
                               "--gtest_also_run_disabled_tests", "--gtest_filter=TwoCopiesInOneHost.DISABLED_Host" },
                             Program::Streams::toFile (log.getFullPathName().toStdString()),
                             environmentWith ({ "HOME=" + home.getFullPathName().toStdString(), "LV2_PATH=",
                                                std::string (copiesVariable) + "=" + dir.getFullPathName().toStdString() })));
    ASSERT_TRUE (host.finish());
    const int status = host.status;

    const auto output = log.loadFileAsString();
    ASSERT_FALSE (WIFSIGNALED (status)) << "the host died of signal " << WTERMSIG (status) << ":\n" << output;
    EXPECT_EQ (WEXITSTATUS (status), 0) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    if (! HasFailure())
        dir.deleteRecursively();
}
