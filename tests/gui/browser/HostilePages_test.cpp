// The WebKitGTK host under an X server with hostile pages on two origins (127.0.0.1 and localhost of
// the stand-in operator): routes past window.external, reading another origin's frame through the
// collection, printing and downloads.
#include "Common/Log.h"
#include "gui/browser/BrowserGui.h"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace Tivor;
using namespace TivorTest;

namespace {

class HostilePages : public HostFixture {};

} // namespace

// Posts past window.external never reach the launcher, and the calls a page forges on the bridge's
// own channel are held to the host's allowance.
TEST_F(HostilePages, AFloodPastTheBridgeIsHeldToTheAllowance) {
    const int flood = 20000;
    ASSERT_TRUE(windows->Load(server->Url("/lab/forged.html?flood=" + std::to_string(flood))));
    ASSERT_TRUE(PumpUntil([] {
        for (const std::string& t : ConsoleTexts())
            if (t.rfind("forged-done:", 0) == 0)
                return true;
        return false;
    }, 60000));
    int direct = 0, relayed = 0;
    for (const std::string& t : ConsoleTexts()) {
        direct += t == "flood-direct";
        relayed += t == "flood-channel";
    }
    EXPECT_EQ(direct, 0);
    EXPECT_GT(relayed, 0) << "a forged event is a call of window.external";
    EXPECT_LT(relayed, flood);
    EXPECT_TRUE(HasConsole("forged-done:0:0"));
}

// A page that frames another origin's page cannot read that page's parameters through the launcher's
// collection, while the launcher still reads them.
TEST_F(HostilePages, AFrameOfAnotherOriginKeepsItsParametersFromThePage) {
    ASSERT_TRUE(windows->Load(server->Url("/lab/steal.html")));
    ASSERT_TRUE(PumpUntil([] { return HasConsole("asked"); }));
    Array<NameValue> pairs = CollectUntil(windows->host, u"param", 3);
    ASSERT_EQ(pairs.Number(), 3u);
    EXPECT_EQ(StringToAnsi(pairs[0].name), "own");
    EXPECT_EQ(StringToAnsi(pairs[1].name), "csrf_token");
    EXPECT_EQ(StringToAnsi(pairs[1].value), "tok-localhost-5e3c");
    EXPECT_EQ(StringToAnsi(pairs[2].value), "secret-localhost");
    // More collections while the page listens.
    ASSERT_TRUE(PumpUntil([this] {
        windows->host->CollectNameValues(u"param");
        for (const std::string& t : ConsoleTexts())
            if (t.rfind("stolen:", 0) == 0)
                return true;
        return false;
    }));
    EXPECT_TRUE(HasConsole("stolen:none"));
}

namespace {

// A print dialog the browser opened: cancelled so that a test never hangs in it.
gboolean CancelPrintDialogs(gpointer seen) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at != nullptr; at = at->next)
        if (GTK_IS_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data)) &&
            std::string(G_OBJECT_TYPE_NAME(at->data)).find("Print") != std::string::npos) {
            *static_cast<bool*>(seen) = true;
            gtk_dialog_response(GTK_DIALOG(at->data), GTK_RESPONSE_CANCEL);
        }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
}

} // namespace

TEST_F(HostilePages, PrintingIsRefusedWithoutADialog) {
    bool dialog = false;
    guint watch = g_timeout_add(100, CancelPrintDialogs, &dialog);
    ASSERT_TRUE(windows->Load(server->Url("/lab/print.html")));
    EXPECT_TRUE(PumpUntil([] { return HasConsole("after-print"); }, 10000));
    g_source_remove(watch);
    EXPECT_FALSE(dialog) << "a print dialog opened";
}

namespace {

std::vector<std::string>& Logged() {
    static std::vector<std::string> lines;
    return lines;
}

void KeepLine(const char16_t* text, void*, _dword) { Logged().push_back(StringToUtf8(String(text))); }

bool LoggedWith(const std::string& text) {
    for (const std::string& line : Logged())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Files under the home folder (the browser's download folder is in it) whose name holds part.
int FilesNamed(const std::string& part) {
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(std::getenv("HOME"), error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->path().filename().string().find(part) != std::string::npos)
            ++count;
    return count;
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The system's opener, replaced by one that notes what it was given.
class FakeOpener {
public:
    FakeOpener() {
        std::filesystem::path home = std::getenv("HOME");
        folder = home / "opener";
        noted = home / "opened.txt";
        std::filesystem::create_directories(folder);
        std::ofstream script(folder / "xdg-open");
        script << "#!/bin/sh\necho \"$@\" >> '" << noted.string() << "'\n";
        script.close();
        std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
        oldPath = std::getenv("PATH");
        setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", oldPath.c_str(), 1); }
    std::string Opened() const { return FileText(noted); }

    std::filesystem::path folder, noted;
    std::string oldPath;
};

} // namespace

// Nothing is saved without the player's act: a script's download, a frame's attachment and a
// script's navigation to a file are refused and logged; a file the player clicked opens in the
// system's browser, and the page that was shown stays.
TEST_F(HostilePages, DownloadsAreRefusedOrGoToTheSystemBrowser) {
    FakeOpener opener;
    LogSink trace, error;
    void *traceContext, *errorContext;
    GetLogSinks(&trace, &traceContext, &error, &errorContext);
    SetLogSinks(KeepLine, nullptr, KeepLine, nullptr);
    Logged().clear();

    struct Case {
        const char* mode;
        const char* file;
        const char* logged;
    } cases[] = {
        {"script", "scripted.bin", "scripted.bin refused"},
        {"frame", "attachment.txt", "attachment.txt refused: a frame's"},
        {"navigate", "navigated.bin", "navigated.bin refused"},
    };
    for (const Case& c : cases) {
        std::string page = server->Url("/lab/download.html?mode=" + std::string(c.mode));
        ASSERT_TRUE(windows->Load(page));
        EXPECT_TRUE(PumpUntil([&c] { return LoggedWith(c.logged); }, 10000)) << c.mode;
        PumpFor(300);
        EXPECT_EQ(FilesNamed(c.file), 0) << c.mode;
        EXPECT_EQ(StringToAnsi(windows->host->LocationUrl()), page) << c.mode;
        EXPECT_TRUE(windows->host->IsDocumentComplete()) << c.mode << ": the page shown before stays";
    }
    EXPECT_EQ(opener.Opened(), "");

    // The player's click: to the system's browser, and the navigation reports it did not arrive.
    std::string page = server->Url("/lab/download.html");
    ASSERT_TRUE(windows->Load(page));
    PumpFor(300);
    Record().clear();
    Click(GTK_WIDGET(ViewOf(windows->host)), 1, 100, 100);
    std::string clicked = server->Url("/lab/clicked.bin");
    EXPECT_TRUE(PumpUntil([&] { return opener.Opened().find(clicked) != std::string::npos; }, 10000))
        << opener.Opened();
    EXPECT_TRUE(LoggedWith("clicked.bin opened in the system's browser"));
    EXPECT_TRUE(PumpUntil([] { return !Events().empty() && Events().back() == WM_NAVIGATE_ERROR; }, 5000));
    EXPECT_EQ(FilesNamed("clicked.bin"), 0);
    EXPECT_EQ(StringToAnsi(windows->host->LocationUrl()), page);
    EXPECT_TRUE(windows->host->IsDocumentComplete());
    SetLogSinks(trace, traceContext, error, errorContext);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new BrowserEnvironment);
    return RUN_ALL_TESTS();
}
