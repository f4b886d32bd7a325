// The update check against a real HTTP server on loopback that the test runs itself.
#include "EditorTestSupport.h"

#include "UpdateCheck.h"

#include <mutex>

using namespace editortest;

namespace
{
// Answers every request with a fixed status, or a redirect, or never answers.
class LoopbackServer : private juce::Thread
{
public:
    // Each mode changes only the reply: status sends the fixed status with a two-byte body "ok",
    // redirect sends a 302 to root() + "final" for any other path and the fixed status at
    // "/final", and hang records the request but never writes or closes.
    enum class Mode { status, redirect, hang };

    // Port 0 lets the system choose a free loopback port, which root() reads back; the thread is
    // started only after the listener is bound, so run() waits on a bound socket from its first
    // call.
    LoopbackServer (Mode m, int statusCode) : Thread ("loopback server"), mode (m), status (statusCode)
    {
        listener.createListener (0, "127.0.0.1");
        startThread();
    }

    // The exit flag is set first, then closing the listener makes waitForNextConnection return
    // null so run() breaks out; stopThread waits up to 2000 ms, and the held hang-mode sockets go
    // with run()'s local vector when it returns.
    ~LoopbackServer() override
    {
        signalThreadShouldExit();
        listener.close();
        stopThread (2000);
    }

    juce::String root() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/"; }

    // Returns a copy taken under the lock, since run() appends paths on the server thread while
    // tests read them on the message thread.
    juce::StringArray requests()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return paths;
    }

    // Calls pump(10) between checks so the editor's side keeps running; it stops quietly at the
    // count or after about timeoutMs and does not fail, leaving callers to check requests().
    void waitForRequests (int count, int timeoutMs = 5000)
    {
        for (int waited = 0; requests().size() < count && waited < timeoutMs; waited += 10)
            pump (10);
    }

private:
    // Serves one connection at a time; each read waits up to 2000 ms, so a client that sends
    // nothing leaves an empty request and an empty path, which is still recorded.
    void run() override
    {
        // Hang-mode connections are kept here so they stay open until the thread ends.
        std::vector<std::unique_ptr<juce::StreamingSocket>> held;

        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                break;

            juce::String request;
            char buffer[1024];
            // waitUntilReady returns 1 when data can be read; a timeout (0) or error (-1) ends
            // reading with whatever arrived.
            while (! request.contains ("\r\n\r\n") && client->waitUntilReady (true, 2000) == 1)
            {
                const int n = client->read (buffer, sizeof (buffer), false);
                if (n <= 0)
                    break;
                request += juce::String (buffer, (size_t) n);
            }

            // From "GET /korvane_update.php?v=1.0.2 HTTP/1.1" this keeps the text between the
            // first and last space on the first line: "/korvane_update.php?v=1.0.2".
            const auto path = request.upToFirstOccurrenceOf ("\r\n", false, false)
                                     .fromFirstOccurrenceOf (" ", false, false)
                                     .upToLastOccurrenceOf (" ", false, false);
            {
                std::lock_guard<std::mutex> lock (mutex);
                paths.add (path);
            }

            juce::String response;
            // The path was recorded above, so a hung request still counts for waitForRequests.
            if (mode == Mode::hang)
            {
                held.push_back (std::move (client));   // keep it open, say nothing
                continue;
            }
            // A redirect case makes two requests: the first path gets a 302 to ".../final", and
            // "/final" then gets the fixed status.
            if (mode == Mode::redirect && ! path.startsWith ("/final"))
                response = "HTTP/1.1 302 Found\r\nLocation: " + root() + "final\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            else
                response = "HTTP/1.1 " + juce::String (status) + " Answer\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

            // Connection: close and the explicit close() end the exchange, so the client sees the
            // whole two-byte body.
            client->write (response.toRawUTF8(), (int) response.getNumBytesAsUTF8());
            client->close();
        }
    }

    juce::StreamingSocket listener;
    Mode mode;
    int status;
    std::mutex mutex;
    juce::StringArray paths;
};

// One table row: name becomes the test's name, mode and status set the server, and badge is the
// expected editor state.
struct AnswerCase
{
    const char* name;
    LoopbackServer::Mode mode;
    int status;
    bool badge;
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo (const AnswerCase& c, std::ostream* os) { *os << c.name; }

class UpdateAnswers : public ::testing::TestWithParam<AnswerCase> {};
} // namespace

// The badge must follow the last answer: 202 shows it, directly or after a redirect, while 200 and
// 404 leave it hidden.
TEST_P (UpdateAnswers, BadgeOnlyFor202)
{
    const auto c = GetParam();
    LoopbackServer server (c.mode, c.status);
    EditorRig rig (server.root());

    // Redirect cases wait for both the first request and the follow-up to "/final".
    server.waitForRequests (c.mode == LoopbackServer::Mode::redirect ? 2 : 1);
    ASSERT_GE (server.requests().size(), 1);
    EXPECT_EQ (server.requests()[0], "/korvane_update.php?v=1.0.2");

    // Give the worker time to finish, then one refresh period.
    for (int waited = 0; waited < 3000 && rig.editor->isNewVersionAvailable.load() != c.badge; waited += 10)
        pump (10);
    // Once the flag matches, one more refresh period plus 20 ms lets the editor's timer bring the
    // button in line with it.
    pump (KorvaneAudioProcessorEditor::refreshMs + 20);

    EXPECT_EQ (rig.editor->isNewVersionAvailable.load(), c.badge);
    EXPECT_EQ (rig.editor->notificationButton.isVisible(), c.badge);
    if (c.badge)
        EXPECT_EQ (rig.editor->notificationButton.getBounds(), juce::Rectangle<int> (430, 6, 24, 24));
}

INSTANTIATE_TEST_SUITE_P (Table, UpdateAnswers, ::testing::Values (
    AnswerCase { "newer", LoopbackServer::Mode::status, 202, true },
    AnswerCase { "current", LoopbackServer::Mode::status, 200, false },
    AnswerCase { "missing", LoopbackServer::Mode::status, 404, false },
    AnswerCase { "redirectToCurrent", LoopbackServer::Mode::redirect, 200, false },
    AnswerCase { "redirectToNewer", LoopbackServer::Mode::redirect, 202, true }),
    [] (const auto& info) { return std::string (info.param.name); });

// The probe is destroyed at the end of its block, so its port had just been free and now has no
// listener; a refused connection must leave no badge.
TEST (UpdateCheck, ClosedPortShowsNothing)
{
    int port = 0;
    {
        juce::StreamingSocket probe;
        probe.createListener (0, "127.0.0.1");
        port = probe.getBoundPort();
    }
    EditorRig rig ("http://127.0.0.1:" + juce::String (port) + "/");
    pump (500);
    EXPECT_FALSE (rig.editor->isNewVersionAvailable.load());
    EXPECT_FALSE (rig.editor->notificationButton.isVisible());
}

// The first editor goes with its request still hung; a second editor must still send its own
// request, so the server sees two.
TEST (UpdateCheck, EditorClosedWhileTheRequestHangsThenANewOneAsksAgain)
{
    LoopbackServer server (LoopbackServer::Mode::hang, 0);
    {
        EditorRig rig (server.root());
        server.waitForRequests (1);
    }   // destroyed with its request still open

    pump (50);
    {
        EditorRig rig (server.root());
        server.waitForRequests (2);
        EXPECT_EQ (server.requests().size(), 2);
    }
}

TEST (UpdateCheck, RequestGoesToTheBuildsSite)
{
    EXPECT_EQ (UpdateCheck::urlFor ("https://halvern.example/"), "https://halvern.example/korvane_update.php?v=1.0.2");
    EXPECT_TRUE (UpdateCheck::siteRoot().startsWith ("https://"));
    EXPECT_TRUE (UpdateCheck::siteRoot().endsWith ("/"));
}

//==============================================================================
namespace
{
struct DialogCase
{
    const char* language;
    const char* title;
    const char* yes;
    const char* no;
};

class UpdateDialog : public ::testing::TestWithParam<DialogCase> {};

// Collects the TextButton texts in child order, which the test compares as yes then no.
juce::StringArray buttonTexts (juce::Component& window)
{
    juce::StringArray texts;
    for (auto* child : window.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
            texts.add (b->getButtonText());
    return texts;
}

// Replaces the browser for one test.
struct BrowserSpy
{
    // Saves the current openWebPage on construction and puts it back on destruction, so later
    // tests see the original; each opened URL is recorded with its parameters.
    std::vector<juce::String> opened;
    std::function<void (const juce::URL&)> saved = UpdateCheck::openWebPage;
    BrowserSpy() { UpdateCheck::openWebPage = [this] (const juce::URL& u) { opened.push_back (u.toString (true)); }; }
    ~BrowserSpy() { UpdateCheck::openWebPage = saved; }
};
} // namespace

// With the flag set, the about button opens the update dialog instead of the about box; zh_CN gets
// the English texts, as the table shows.
TEST_P (UpdateDialog, TextsForTheFirstLanguage)
{
    const auto c = GetParam();
    ScopedLanguage language (c.language);
    EditorRig rig;
    rig.editor->isNewVersionAvailable = true;
    rig.editor->aboutButton.triggerClick();
    pump (30);

    ASSERT_NE (rig.editor->updateDialog, nullptr);
    EXPECT_EQ (rig.editor->aboutDialog, nullptr);
    EXPECT_EQ (rig.editor->updateDialog->getName(), juce::String (juce::CharPointer_UTF8 (c.title)));
    EXPECT_EQ (buttonTexts (*rig.editor->updateDialog),
               juce::StringArray (juce::String (juce::CharPointer_UTF8 (c.yes)), juce::String (juce::CharPointer_UTF8 (c.no))));

    // dialogTexts takes only whether the language is Japanese, so every other language gets
    // English.
    const auto texts = UpdateCheck::dialogTexts (juce::String (c.language).startsWith ("ja"));
    EXPECT_EQ (texts.message, juce::String (c.language).startsWith ("ja")
                                  ? juce::String (juce::CharPointer_UTF8 ("Webサイトから新しいバージョンを入手しますか？ "))
                                  : juce::String ("Do you want to get the new version ? "));
}

INSTANTIATE_TEST_SUITE_P (Languages, UpdateDialog, ::testing::Values (
    DialogCase { "ja_JP", "新しいバージョンのKorvaneがリリースされています", "はい", "いいえ" },
    DialogCase { "zh_CN", "New Korvane is released", "Yes, open the webpage", "No, check later" },
    DialogCase { "en_US", "New Korvane is released", "Yes, open the webpage", "No, check later" }));

// The hung request keeps the worker from changing the flag set by hand; Yes must open the site
// root given to the rig, hide the dialog and open no about box.
TEST (UpdateDialog, YesOpensTheSiteAndNothingElse)
{
    ScopedLanguage language ("en_US");
    BrowserSpy browser;
    LoopbackServer server (LoopbackServer::Mode::hang, 0);   // never answers, so never clears the flag
    EditorRig rig (server.root());
    server.waitForRequests (1);
    rig.editor->isNewVersionAvailable = true;
    rig.editor->notificationButton.setVisible (true);
    rig.editor->notificationButton.triggerClick();
    pump (30);
    ASSERT_NE (rig.editor->updateDialog, nullptr);

    rig.editor->updateDialog->triggerButtonClick ("Yes, open the webpage");
    pump (30);
    EXPECT_EQ (browser.opened, (std::vector<juce::String> { server.root() }));
    EXPECT_FALSE (rig.editor->updateDialog->isVisible());
    EXPECT_EQ (rig.editor->aboutDialog, nullptr);
}

// Both ways out run in fresh rigs under one browser spy, which must record nothing across both.
TEST (UpdateDialog, NoOrEscapeLeadToTheAboutBoxAndTheBadgeStays)
{
    ScopedLanguage language ("en_US");
    BrowserSpy browser;

    for (bool escape : { false, true })
    {
        EditorRig rig;
        rig.editor->isNewVersionAvailable = true;
        rig.editor->aboutButton.triggerClick();
        pump (30);
        ASSERT_NE (rig.editor->updateDialog, nullptr);

        // Escape goes through the Component keyPressed, the same path a key press from the window
        // would take.
        if (escape)
            static_cast<juce::Component*> (rig.editor->updateDialog.get())->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            rig.editor->updateDialog->triggerButtonClick ("No, check later");
        pump (30);

        EXPECT_FALSE (rig.editor->updateDialog->isVisible());
        ASSERT_NE (rig.editor->aboutDialog, nullptr);
        EXPECT_TRUE (rig.editor->aboutDialog->isVisible());
        EXPECT_EQ (rig.editor->aboutDialog->getName(), "About Korvane");
        // After a refresh period the badge is still shown, since declining does not clear the
        // flag.
        pump (KorvaneAudioProcessorEditor::refreshMs + 20);
        EXPECT_TRUE (rig.editor->notificationButton.isVisible());
    }
    EXPECT_TRUE (browser.opened.empty());
}

// A request still open when JUCE shuts down (a host unloading the plug-in) is waited for,
// and a server that never answers is given up on after the timeout: the worker once ran
// on, detached, into destroyed statics and unloaded code (found by ThreadSanitizer in the
// LV2 manifest helper, which opens an editor).
TEST (UpdateCheck, ShutdownWaitsForRequestsStillOpenAndTheyTimeOut)
{
    // The editor is destroyed with its request still hung, so the request outlives it;
    // waitForOpenRequests must block until the request times out, bringing the count to zero
    // within 15000 ms.
    LoopbackServer server (LoopbackServer::Mode::hang, 0);
    const auto before = juce::Time::getMillisecondCounterHiRes();
    {
        EditorRig rig (server.root());
        server.waitForRequests (1);
    }
    EXPECT_GE (UpdateCheck::numOpenRequests(), 1);

    UpdateCheck::waitForOpenRequests();
    EXPECT_EQ (UpdateCheck::numOpenRequests(), 0);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 15000.0);
}
