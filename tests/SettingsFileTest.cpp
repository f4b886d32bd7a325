// The Standalone's settings file: read as JUCE's PropertiesFile reads what it wrote, but
// by expat within bounds, and only from a regular file of sane size; anything else is
// not read (and the program starts with no settings), never a hang or a crash.
#include <gtest/gtest.h>

#include <JuceHeader.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SettingsFile.h"
#include "StateFileLoading.h"
#include "PluginProcessor.h"

namespace
{
struct Folder
{
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("korvane-settings-" + juce::String ((int) getpid()));
    Folder() { dir.deleteRecursively(); dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
};

std::string repeated (const std::string& piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}
} // namespace

// What JUCE's own settings file wrote, the Standalone reads to the same values, and what
// it writes JUCE reads back.
TEST (SettingsFile, ReadsAndWritesWhatJucesPropertiesFileDoes)
{
    Folder folder;
    const auto file = folder.dir.getChildFile ("Korvane.settings");
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioOutputDeviceName", "a \"quoted\" <name> & more");
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile juces (file, options);
        juces.setValue ("shouldMuteInput", false);
        juces.setValue ("audioSetup", &setup);
        juces.setValue ("filterState", "VkMyIQ==");
        juces.setValue ("lastStateFile", juce::String::fromUTF8 ("/home/\xe3\x83\x9c/a b.state"));
        ASSERT_TRUE (juces.save());
    }

    juce::PropertiesFile::Options options;
    juce::PropertiesFile reference (file, options);
    korvane::SettingsFile ours (file);
    EXPECT_TRUE (ours.getLoadError().isEmpty()) << ours.getLoadError();
    EXPECT_EQ (ours.getAllProperties().getAllKeys(), reference.getAllProperties().getAllKeys());
    EXPECT_EQ (ours.getAllProperties().getAllValues(), reference.getAllProperties().getAllValues());
    const auto readSetup = ours.getXmlValue ("audioSetup");
    ASSERT_NE (readSetup, nullptr);
    EXPECT_TRUE (readSetup->isEquivalentTo (&setup, false));

    ours.setValue ("carrier", "synth");
    ASSERT_TRUE (ours.saveIfNeeded());
    juce::PropertiesFile again (file, options);
    EXPECT_EQ (again.getValue ("carrier"), "synth");
    EXPECT_EQ (again.getAllProperties().getAllValues().size(), 5);
    EXPECT_TRUE (again.getXmlValue ("audioSetup")->isEquivalentTo (&setup, false));
}

// Files that are not settings: none is read, each says why, and none hangs.
TEST (SettingsFile, RefusesWhatIsNotASettingsFile)
{
    Folder folder;
    const auto settings = [&] (const char* name) { return folder.dir.getChildFile (name); };

    ASSERT_EQ (mkfifo (settings ("fifo").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (symlink ("/dev/zero", settings ("zero").getFullPathName().toRawUTF8()), 0);
    settings ("folder").createDirectory();
    {
        // Sparse: three gigabytes on no disk at all.
        const int fd = ::open (settings ("sparse").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (ftruncate (fd, 3LL << 30), 0);
        ::close (fd);
    }
    const std::pair<const char*, std::string> texts[] = {
        { "laughs", "<!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                    "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><PROPERTIES><VALUE name=\"x\" val=\"&c;\"/></PROPERTIES>" },
        { "nested", "<PROPERTIES><VALUE name=\"audioSetup\">" + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</VALUE></PROPERTIES>" },
        { "overlong", "<PROPERTIES><VALUE name=\"x\" val=\"1\"/>\xc0\xbc!DOCTYPE</PROPERTIES>" },
        { "other", "<SOMETHING/>" },
        { "text", "just some words" },
    };
    for (const auto& [name, text] : texts)
        ASSERT_TRUE (settings (name).replaceWithData (text.data(), text.size()));

    for (const char* name : { "fifo", "zero", "folder", "sparse", "laughs", "nested", "overlong", "other", "text" })
    {
        korvane::SettingsFile s (settings (name));
        EXPECT_TRUE (s.getLoadError().isNotEmpty()) << name;
        EXPECT_TRUE (s.getAllProperties().getAllKeys().isEmpty()) << name;
    }

    // A file that is not there is simply no settings yet.
    korvane::SettingsFile none (settings ("absent"));
    EXPECT_TRUE (none.getLoadError().isEmpty());
}

// The Standalone's "Load a saved state...": a state file, or one line on why not.
TEST (SettingsFile, StateFilesAreReadAsEveryFileFromOutside)
{
    Folder folder;
    KorvaneAudioProcessor written;
    written.dbLow->setValueNotifyingHost (0.25f);
    juce::MemoryBlock state;
    written.getStateInformation (state);
    const auto good = folder.dir.getChildFile ("good.state");
    ASSERT_TRUE (good.replaceWithData (state.getData(), state.getSize()));

    KorvaneAudioProcessor p;
    EXPECT_EQ (korvane::loadStateFile (good, p), juce::String());
    EXPECT_FLOAT_EQ (p.dbLow->get(), 0.25f);

    const auto fifo = folder.dir.getChildFile ("fifo.state");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto notState = folder.dir.getChildFile ("words.state");
    ASSERT_TRUE (notState.replaceWithText ("some words"));

    for (const auto& f : { fifo, notState, juce::File ("/dev/zero"), folder.dir.getChildFile ("absent.state") })
    {
        KorvaneAudioProcessor q;
        const auto error = korvane::loadStateFile (f, q);
        EXPECT_TRUE (error.startsWith (f.getFileName())) << error;
        EXPECT_FALSE (error.containsChar ('\n')) << error;
        EXPECT_FLOAT_EQ (q.dbLow->get(), 0.5f);
    }
}
