// The game plug-ins: the checks and installs against the per-user key store and the plug-in folder
// under the local application data, with plug-in images the test carries in a resource table of
// its own, and the plug-in prompt on leaving.
#include "Common/Compression.h"
#include "Common/Digest.h"
#include "Platform/Registry.h"
#include "Platform/Resource.h"
#include "launcher/app/PluginCheck.h"
#include "launcher/app/PluginInstaller.h"
#include "launcher/core/LauncherMessages.h"
#include "launcher/windows/FrameWindow.h"
#include "unit/launcher/LauncherTestSupport.h"
#include "support/LoopbackServer.h"

using namespace Tivor;
using namespace TivorTest;

namespace {

// The images this program carries; an empty entry counts as absent.
ResourceEntry gImages[] = {{u"TIVORGAMEOCX", nullptr, 0}, {u"TIVORGAMENPR", nullptr, 0}};
// The 2 is the number of entries in gImages and has to change with that array.
ResourceTable gImageTable{gImages, 2, nullptr};
// Owns the bytes that the entries of gImages point at, in the same order. Changing a string after
// CarryImage may move or shorten its data, so the entry has to be brought up to date afterwards.
std::string gImageBytes[2];
// The comma expression turns the registration into the initialiser of a constant, so it happens
// during static initialisation, ahead of the tests. The constant is true whatever the call
// returns.
const bool gImagesRegistered = (RegisterResourceTable(&gImageTable), true);

// The values are indices into gImages and gImageBytes, so they must follow the order of the
// entries: 0 is TIVORGAMEOCX, 1 is TIVORGAMENPR. One test also adds them to 'a' to get a different
// fill byte for each plug-in.
enum Plugin { ActiveX = 0, Npapi = 1 };

// Puts an image behind one table entry, plain or zlib-packed, as if the program had been built
// with it. A failed ASSERT leaves this helper but not the calling test, which then goes on with
// the entry as it was.
void CarryImage(Plugin which, const std::string& bytes, bool packed) {
    std::string& stored = gImageBytes[which];
    stored = bytes;
    if (packed) {
        ByteBuffer buffer;
        buffer.Attach(bytes.data(), _dword(bytes.size()), true);
        ASSERT_TRUE(Compress(buffer, CompressionMethod::Zlib));
        // Makes sure the bytes are recognised as packed, so a test that asks for a packed image
        // really goes through the unpacking.
        ASSERT_TRUE(IsCompressed(buffer.Data(), buffer.Size()));
        stored.assign(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
    }
    // The pointer is taken last because the assignments above may give the string a new buffer.
    gImages[which].data = reinterpret_cast<const _byte*>(stored.data());
    gImages[which].size = _dword(stored.size());
}

// Null data with size 0 is the absent form. The strings in gImageBytes keep their contents, but no
// entry refers to them any more.
void DropImages() {
    for (ResourceEntry& entry : gImages) {
        entry.data = nullptr;
        entry.size = 0;
    }
}

bool Check(Plugin which) { return which == ActiveX ? checkActiveX() : checkNpapi(); }
void Install(Plugin which) { which == ActiveX ? installActiveX() : installNpapi(); }

// Reads a value as UTF-8 text. A missing key and a missing value give two different marker texts,
// so a failed comparison shows which of them was absent; in both cases the caller's type stays
// untouched. An empty name asks for the key's default value.
std::string RegistryText(_dword root, StringPtr key, StringPtr name, _dword* type = nullptr) {
    RegistryKey k;
    k.SetAccess(cRegistryRead);
    if (!k.Open(root, key))
        return "<no key>";
    _dword size = 0;
    _dword kind = 0;
    // With a null data pointer this query fetches just the type and the size, which is enough to
    // tell whether the value exists.
    if (!k.QueryValue(name, &kind, nullptr, &size))
        return "<no value>";
    if (type != nullptr)
        *type = kind;
    String text;
    k.QueryText(name, text);
    return StringToUtf8(text);
}

bool KeyExists(_dword root, StringPtr key) {
    RegistryKey k;
    k.SetAccess(cRegistryRead);
    return k.Open(root, key);
}

// The carried images and pluginSettings are globals that outlive a test, so the fixture puts both
// back to their empty state before and after it.
class PluginTest : public InProcessLauncher {
protected:
    void SetUp() override {
        InProcessLauncher::SetUp();
        DropImages();
        pluginSettings = PluginSettings();
        // The sandbox's home comes from the base class, so the base set-up has to run before this
        // path is built.
        mFolder = mBox.home / ".local/share/tivor/plugins";
    }
    void TearDown() override {
        // The globals are cleared while the base fixture is still up, in the reverse order of the
        // set-up.
        DropImages();
        pluginSettings = PluginSettings();
        InProcessLauncher::TearDown();
    }
    // Spells out the expected file names independently of the launcher's own path functions, which
    // the first test compares with them.
    fs::path File(Plugin which) const { return mFolder / (which == ActiveX ? "tivorgame.ocx" : "nptivorgame.dll"); }
    fs::path mFolder;
};

} // namespace

TEST_F(PluginTest, InstallPathsFollowTheLocalApplicationData) {
    EXPECT_EQ(StringToUtf8(ActiveXFilePath()), File(ActiveX).string());
    EXPECT_EQ(StringToUtf8(NpapiFilePath()), File(Npapi).string());
}

// With neither an image nor an installer there is nothing that could supply a plug-in, so the
// checks pass although nothing is installed.
TEST_F(PluginTest, NothingCarriedAndNoInstallerPassesAndInstallsNothing) {
    EXPECT_TRUE(checkNpapi());
    EXPECT_TRUE(checkActiveX());
    // Goes through the check first and then calls the installers directly, so neither route may
    // leave a folder or a key behind when there is no image.
    checkAndInstallPlugins();
    installNpapi();
    installActiveX();
    EXPECT_FALSE(fs::exists(mFolder));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"SOFTWARE\\MozillaPlugins"));
    EXPECT_FALSE(pluginsMissing());
}

// The same missing plug-ins count as a failure once tivorsetup.exe lies in the current folder. The
// test then adds the files, the registration and at last an empty file, to show that a check needs
// both a filled file and its registration.
TEST_F(PluginTest, AnInstallerBesideMakesMissingPluginsFail) {
    WriteText("tivorsetup.exe", "installer");
    EXPECT_FALSE(checkNpapi());
    EXPECT_FALSE(checkActiveX());
    EXPECT_TRUE(pluginsMissing());
    // Files without their registration are not installed either.
    WriteText(File(ActiveX), "ocx");
    WriteText(File(Npapi), "npr");
    EXPECT_FALSE(checkNpapi());
    EXPECT_FALSE(checkActiveX());
    // An empty file is no plug-in.
    CarryImage(Npapi, "npr", false);
    // The real install supplies the registration, so emptying the file afterwards is the one thing
    // that can turn the check from true to false.
    installNpapi();
    EXPECT_TRUE(checkNpapi());
    WriteText(File(Npapi), "");
    EXPECT_FALSE(checkNpapi());
}

TEST_F(PluginTest, NpapiRegistrationIsWrittenExactly) {
    pluginSettings.domain = u"games.example.org";
    pluginSettings.vendor = u"Example Maker";
    // The length 16 is given because the image holds a zero byte: 1 + 9 characters, the zero, then
    // 5 more. The literal is split after \x7F since the E that follows would otherwise be read as
    // another hex digit.
    CarryImage(Npapi, std::string("\x7F" "ELF npapi\0bytes", 16), false);
    EXPECT_FALSE(checkNpapi());
    installNpapi();
    EXPECT_EQ(ReadText(File(Npapi)), std::string("\x7F" "ELF npapi\0bytes", 16));
    // The domain from the settings stands between '@' and '/'. The '/' belongs to the key's name,
    // and only backslashes separate keys.
    const char16_t key[] = u"SOFTWARE\\MozillaPlugins\\@games.example.org/TivorGame,version=1.0.0.1";
    const std::pair<const char16_t*, std::string> values[] = {
        {u"Description", "Tivor Game 1.0.0.1"}, {u"ProductName", "Tivor Game"}, {u"Version", "1.0.0.1"},
        {u"Vendor", "Example Maker"},           {u"Path", File(Npapi).string()},
    };
    for (const auto& [name, data] : values) {
        // Starts at 0, which is not REG_SZ, so a value that is missing cannot pass the type
        // comparison with a leftover from the previous one.
        _dword type = 0;
        EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, key, name, &type), data) << StringToUtf8(name);
        EXPECT_EQ(type, _dword(REG_SZ)) << StringToUtf8(name);
    }
    // The MIME type is an empty subkey; the name keeps its '/' as part of one key.
    String mime = String(key) + u"\\MimeTypes\\application/tivor-npruntime-tivor3d-plugin";
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, mime));
    // The answer "<no value>" rather than "<no key>" shows that the key exists and has no default
    // value.
    EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, mime, u""), "<no value>");
    // If the '/' had been taken as a separator, a key ending at the domain would exist on its own.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"SOFTWARE\\MozillaPlugins\\@games.example.org"));
    EXPECT_TRUE(checkNpapi());
    // Another domain is another plug-in.
    pluginSettings.domain = u"other.example.org";
    // The file on disk still equals the carried image, so this failure comes from the
    // registration, whose key name contains the domain.
    EXPECT_FALSE(checkNpapi());
}

TEST_F(PluginTest, ActiveXRegistrationNamesTheControlFile) {
    // The ids are set without braces; the registration puts the braces around them, as the keys
    // looked up below show.
    pluginSettings.controlClassId = u"11111111-2222-3333-4444-555555555555";
    pluginSettings.scriptClassId = u"66666666-7777-8888-9999-000000000000";
    pluginSettings.typeLibraryId = u"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
    // Carried packed: installed unpacked.
    CarryImage(ActiveX, std::string(3000, 'x') + "control", true);
    EXPECT_FALSE(checkActiveX());
    installActiveX();
    EXPECT_EQ(ReadText(File(ActiveX)), std::string(3000, 'x') + "control");
    // Both classes live in the same control file, so the default value of each InprocServer32 key
    // has to be the same path.
    for (const char16_t* key : {u"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32",
                                u"CLSID\\{66666666-7777-8888-9999-000000000000}\\InprocServer32"})
        EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, key, u""), File(ActiveX).string());
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"TypeLib\\{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\\1.0"));
    EXPECT_TRUE(checkActiveX());
    // Each of the three keys is needed.
    pluginSettings.typeLibraryId = u"AAAAAAAA-BBBB-CCCC-DDDD-000000000000";
    // The file and both class keys are unchanged here, so the type library key that does not exist
    // is enough to fail the check.
    EXPECT_FALSE(checkActiveX());
}

TEST_F(PluginTest, AMissingRegistrationFailsTheCheckAndIsWrittenAgain) {
    for (Plugin which : {ActiveX, Npapi}) {
        CarryImage(which, "image", false);
        Install(which);
        ASSERT_TRUE(Check(which)) << which;
    }
    // Drops the whole key store and leaves the plug-in files alone, so the two checks below fail
    // on the registration and not on the files.
    fs::remove_all(StringToUtf8(RegistryFolder()));
    EXPECT_FALSE(checkActiveX());
    EXPECT_FALSE(checkNpapi());
    checkAndInstallPlugins();
    EXPECT_TRUE(checkActiveX());
    EXPECT_TRUE(checkNpapi());
}

TEST_F(PluginTest, AnImageDifferingByOneByteIsReinstalledAtStartUp) {
    for (Plugin which : {ActiveX, Npapi}) {
        // 4096 times 'a' for ActiveX and 'b' for Npapi. Only the Npapi image is carried packed, so
        // its check has to compare the installed file with the unpacked bytes.
        std::string image(4096, char('a' + which));
        CarryImage(which, image, which == Npapi);
        Install(which);
        ASSERT_TRUE(Check(which)) << which;
        std::string changed = image;
        // Flips the lowest bit of one byte in the middle and keeps the length, so a comparison of
        // sizes or of the first bytes would not notice.
        changed[2048] ^= 1;
        WriteText(File(which), changed);
        EXPECT_FALSE(Check(which)) << which;
    }
    // An ordinary start has to repair both files; nothing here calls an installer after the files
    // were changed.
    ASSERT_EQ(Start("_launcher.title = 'Game'\n"), StartupResult::Run);
    EXPECT_EQ(ReadText(File(ActiveX)), std::string(4096, 'a'));
    EXPECT_EQ(ReadText(File(Npapi)), std::string(4096, 'b'));
    EXPECT_TRUE(checkActiveX());
    EXPECT_TRUE(checkNpapi());
}

// The installed text begins with all five carried bytes, so a comparison that stops at the image's
// length would accept it.
TEST_F(PluginTest, ALongerInstalledFileIsNotCurrent) {
    CarryImage(Npapi, "image", false);
    installNpapi();
    WriteText(File(Npapi), "image+");
    EXPECT_FALSE(checkNpapi());
}

TEST_F(PluginTest, APackedImageThatDoesNotUnpackIsNeverInstalled) {
    CarryImage(Npapi, std::string(2000, 'n'), true);
    // Flips four bits of the middle byte, and the next line cuts off the last seven bytes, so the
    // packed data is both altered and incomplete.
    gImageBytes[Npapi][gImageBytes[Npapi].size() / 2] ^= 0x55;
    gImageBytes[Npapi].resize(gImageBytes[Npapi].size() - 7);
    // The entry holds its own size, which has to follow the shortened string.
    gImages[Npapi].size = _dword(gImageBytes[Npapi].size());
    ByteBuffer image;
    EXPECT_FALSE(LoadPluginImage(u"TIVORGAMENPR", image));
    // Another file stands where the install would write. It must survive, which means the image
    // has to be unpacked before the target is touched.
    WriteText(File(Npapi), "working plug-in");
    installNpapi();
    EXPECT_EQ(ReadText(File(Npapi)), "working plug-in");
}

// The three calls to startInstallerDownload differ in one condition at a time: no address, an
// address with the file present, and an address without the file. A transfer in serverSlot tells
// whether a download began.
TEST_F(PluginTest, TheInstallerIsFetchedOnlyWithAnAddressAndWithoutTheFileAndSavedUnpacked) {
    std::string program(30000, 'S');
    ByteBuffer packed;
    packed.Append(program.data(), _dword(program.size()));
    ASSERT_TRUE(Compress(packed, CompressionMethod::Lzma));
    std::string body(reinterpret_cast<const char*>(packed.Data()), packed.Size());
    // The request handler refers to body, so the server is declared after it and is destroyed
    // first.
    LoopbackServer served;
    served.server.Get("/setup.exe", [&](const httplib::Request&, httplib::Response& rs) {
        rs.set_content(body, "application/octet-stream");
    });
    ASSERT_TRUE(served.Start());
    startInstallerDownload(); // no address
    EXPECT_EQ(serverSlot.transfer, nullptr);
    launcher.pluginURL = String(served.Url16("/setup.exe").c_str());
    // The digest is that of the unpacked program, while the server sends the packed body. The
    // check therefore applies to the bytes that are saved, not to those that travel.
    launcher.pluginDigest = DigestText(BlockDigest(program.data(), _dword(program.size())));
    WriteText("tivorsetup.exe", "present");
    startInstallerDownload();
    EXPECT_EQ(serverSlot.transfer, nullptr);
    EXPECT_TRUE(HasLine("[MC] Plugin file exists tivorsetup.exe"));
    fs::remove("tivorsetup.exe");
    startInstallerDownload();
    ASSERT_NE(serverSlot.transfer, nullptr);
    EXPECT_TRUE(HasLine("[MC] Start download plugin from http://"));
    // The transfer is completed by pollAndFinish, which has to be called again and again; an empty
    // slot marks the end.
    EXPECT_TRUE(WaitFor([] {
        pollAndFinish(serverSlot);
        return serverSlot.transfer == nullptr;
    }));
    EXPECT_EQ(ReadText("tivorsetup.exe"), program);
    EXPECT_TRUE((fs::status("tivorsetup.exe").permissions() & fs::perms::owner_exec) != fs::perms::none)
        << "saved as a program";
}

// Only an installer that the script's digest vouches for is fetched and kept.
TEST_F(PluginTest, AnInstallerIsKeptOnlyWhenItMatchesTheScriptsDigest) {
    // Served as it is, without packing, so a plain installer is covered as well as the packed one
    // above.
    std::string program = "#!/bin/sh\nexit 0\n";
    LoopbackServer served;
    served.server.Get("/setup.exe", [&](const httplib::Request&, httplib::Response& rs) {
        rs.set_content(program, "application/octet-stream");
    });
    ASSERT_TRUE(served.Start());
    std::string right = StringToUtf8(DigestText(BlockDigest(program.data(), _dword(program.size()))));
    // Without a digest nothing is fetched. With the digest of another text the file is fetched and
    // then dropped, and with its own digest it is fetched and kept.
    struct Case {
        std::string digest;
        bool fetched;
        bool kept;
    } cases[] = {{"", false, false}, {StringToUtf8(DigestText(BlockDigest("other", 5))), true, false}, {right, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digest);
        // A file left by an earlier row would by itself prevent the download.
        fs::remove("tivorsetup.exe");
        launcher.pluginURL = String(served.Url16("/setup.exe").c_str());
        launcher.pluginDigest = Utf8ToString(c.digest.c_str());
        startInstallerDownload();
        EXPECT_EQ(serverSlot.transfer != nullptr, c.fetched);
        // In the row without a download the slot is empty from the start, so this wait ends at its
        // first poll.
        EXPECT_TRUE(WaitFor([] {
            pollAndFinish(serverSlot);
            return serverSlot.transfer == nullptr;
        }));
        EXPECT_EQ(fs::exists("tivorsetup.exe"), c.kept);
    }
    EXPECT_TRUE(HasLine("[MC] Plugin installer http://"));  // not fetched without a digest
    EXPECT_TRUE(HasLine("[MC] Plugin file tivorsetup.exe refused"));
}

// The prompt's button without an installer address installs the carried plug-ins into the
// player's own store, in place.
TEST_F(PluginTest, TheSetupWithoutAnInstallerWritesThePlayersStore) {
    // The script creates both frames, since the message below names the first prompt and the last
    // check looks at the second one.
    ASSERT_EQ(Start("_launcher.title = 'Game'\n_launcher:newFrameWin(4, 'p', 0, 0, 50, 50, 0)\n"
                    "_launcher:newFrameWin(5, 'q', 0, 0, 50, 50, 0)\n"),
              StartupResult::Run);
    // The image is put in after the start, so the start-up could not have installed it and the
    // button has to do the work.
    CarryImage(Npapi, "npr", false);
    fs::remove(File(Npapi));
    ASSERT_FALSE(checkNpapi());
    // SendMessage returns when the frame has handled the message, so the results can be checked on
    // the next lines without waiting.
    SendMessage(GetFrameWindow(cFrameStart)->Handle(), MSG_SETUPPLUGIN, cFramePluginPrompt, 0);
    EXPECT_TRUE(checkNpapi());
    EXPECT_TRUE(fs::exists(mBox.home / ".config/tivor/registry")) << "the player's store";
    EXPECT_TRUE(GetFrameWindow(cFramePluginSecondPrompt)->window.IsVisible());
}

// ---- the prompt on leaving ----

namespace {

// The launcher's own filter, kept while RecordingFilter stands in its place. It must be set before
// RecordingFilter is put in, because that one calls it for every message.
FrameMessageFilter gLauncherFilter = nullptr;
bool gPromptVisibleAtClose = false;
int gPromptCloses = 0;

// Notes a close of the plug-in prompt before handing it on, because the launcher's handling may
// hide the window and the visibility would then be lost. The launcher's answer is returned
// unchanged.
LRESULT RecordingFilter(const FrameMessage& message) {
    if (message.message == WM_CLOSE && message.frame != nullptr && message.frame->id == cFramePluginPrompt) {
        ++gPromptCloses;
        gPromptVisibleAtClose = message.frame->window.IsVisible();
    }
    return gLauncherFilter(message);
}

// One way of leaving: whether an installer makes the absent plug-ins count as missing, and whether
// the prompt must then appear.
struct LeaveCase {
    const char* name;
    bool installer; // "tivorsetup.exe" in the data folder
    bool prompt;
};

class PluginPrompt : public PluginTest, public ::testing::WithParamInterface<LeaveCase> {};

} // namespace

// Leaves a running launcher with the close of the prompt already queued and watches through
// RecordingFilter whether that message reached a visible prompt.
TEST_P(PluginPrompt, LeavingShowsThePromptOnlyForMissingPlugins) {
    const LeaveCase& c = GetParam();
    ASSERT_EQ(Start("_launcher.title = 'Game'\n_launcher:newFrameWin(4, 'plug-in', 0, 0, 200, 100, 0)\n"),
              StartupResult::Run);
    ASSERT_NE(GetFrameWindow(cFramePluginPrompt), nullptr);
    if (c.installer)
        WriteText("tivorsetup.exe", "installer"); // the current folder is the data folder now
    // A recording elevation helper: nothing may be started.
    fs::path bin = mBox.root / "bin";
    // "$0.args" is the helper's own path with .args added, so a run would leave pkexec.args in
    // this folder, and the end of the test looks for that file.
    WriteText(bin / "pkexec", "#!/bin/sh\necho \"$@\" > \"$0.args\"\n");
    fs::permissions(bin / "pkexec", fs::perms::owner_all);
    // getenv gives null for an unset variable, from which a std::string cannot be made.
    std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // The test's folder comes first, so this pkexec is found before one installed on the system.
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

    gLauncherFilter = frameMessageFilter;
    frameMessageFilter = RecordingFilter;
    gPromptCloses = 0;
    gPromptVisibleAtClose = false;
    // The state in which leaving begins. It stays as it is when no prompt is needed and becomes
    // cExitAtOnce when the prompt was shown and closed.
    exitState = cExitConfirmed;
    // The player's click on the prompt's close button, waiting in the queue.
    PostMessage(GetFrameWindow(cFramePluginPrompt)->Handle(), WM_CLOSE, 0, 0);
    // The test ends the launcher itself, so the fixture must no longer count it as started.
    mStarted = false;
    // With missing plug-ins this call stays in the prompt's message loop until the prompt is
    // closed, which is why the close had to be posted beforehand.
    EXPECT_EQ(ShutdownLauncher(), 0);
    frameMessageFilter = nullptr;
    setenv("PATH", oldPath.c_str(), 1);

    EXPECT_EQ(gPromptCloses, c.prompt ? 1 : 0);
    EXPECT_EQ(gPromptVisibleAtClose, c.prompt);
    EXPECT_EQ(exitState, c.prompt ? cExitAtOnce : cExitConfirmed);
    EXPECT_FALSE(fs::exists(bin / "pkexec.args"));
    QuitPosted();
}

INSTANTIATE_TEST_SUITE_P(Leaving, PluginPrompt,
                         ::testing::Values(LeaveCase{"NothingToCheck", false, false},
                                           LeaveCase{"InstallerAndNoPlugins", true, true}),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) { return info.param.name; });

// ---- the real program ----

namespace {

// Advances by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

struct ProgramCase {
    const char* name;
    bool installer;
};

class PluginProgram : public ::testing::TestWithParam<ProgramCase> {};

} // namespace

// Leaving (a close request from outside) with the plug-ins missing shows the prompt, which keeps
// the launcher up until it is closed too; with nothing to check the launcher ends at once.
TEST_P(PluginProgram, LeavingWaitsOnThePromptOnlyWhenPluginsAreMissing) {
    fs::path program = DevProgram();
    ASSERT_TRUE(fs::exists(program)) << "TIVOR_LAUNCHER_DEV";
    Sandbox box;
    // The script starts with a UTF-8 byte order mark. The appName 'Game' gives the data folder
    // .local/share/Game, where the installer is put below.
    WriteText(box.run / "launcher.lua", "\xEF\xBB\xBF_launcher.title = 'Game'\n_launcher.appName = 'Game'\n"
                                        "_launcher:newFrameWin(4, 'plug-in', 0, 0, 200, 100, 0)\n"
                                        "_launcher:startGame('http://127.0.0.1:1/game')\n");
    if (GetParam().installer)
        WriteText(box.home / ".local/share/Game/tivorsetup.exe", "installer"); // in the data folder
    Child child = Launch(program, {}, box, box.run);
    ASSERT_TRUE(child.WaitFor("[MC] Show", 20)) << ReadText(child.errors);
    // SIGTERM is the close request from outside, and the launcher logs a line for it, which the
    // test counts.
    kill(child.pid, SIGTERM);
    if (GetParam().installer) {
        // The first request must have been logged before the second is sent, since two pending
        // signals of the same kind are merged into one.
        ASSERT_TRUE(child.WaitFor("[MC] Notify to be closed", 20));
        // Still there to take a second request, which closes the prompt's loop.
        kill(child.pid, SIGTERM);
        // Polls for the second line for up to 1000 x 20 ms, about 20 seconds. Running out of time
        // is not reported here; the count at the end catches it.
        for (int i = 0; i < 1000 && Count(ReadText(child.errors), "[MC] Notify to be closed") < 2; ++i)
            usleep(20000);
    }
    // A negative code stands for a program that did not end in time; it is then stopped so that it
    // does not outlive the test.
    int code = child.Wait(20);
    if (code < 0)
        child.Stop();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Count(ReadText(child.errors), "[MC] Notify to be closed"), GetParam().installer ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Program, PluginProgram,
                         ::testing::Values(ProgramCase{"NothingToCheck", false}, ProgramCase{"InstallerBeside", true}),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

// The elevated copy: start-up up to the script (which checks and installs the plug-ins), then the
// script aborts; no prompt, no window, exit code 1.
TEST(PluginRegServer, TheElevatedCopyEndsAfterTheScriptWithOne) {
    fs::path program = DevProgram();
    ASSERT_TRUE(fs::exists(program)) << "TIVOR_LAUNCHER_DEV";
    Sandbox box;
    WriteText(box.run / "launcher.lua",
              "\xEF\xBB\xBF_launcher.title = 'Game'\n_launcher.appName = 'Game'\n"
              "_launcher:newFrameWin(4, 'plug-in', 0, 0, 200, 100, 0)\n"
              "if string.find(string.lower(_launcher.cmd), '/regserver', 1, true) then _launcher:abort() return end\n"
              "_launcher:startGame('http://127.0.0.1:1/game')\n");
    // The installer beside makes the absent plug-ins count as missing, so a prompt would have a
    // reason to appear if the aborted start reached that point.
    WriteText(box.run / "tivorsetup.exe", "installer");
    Child child = Launch(program, {"/regserver"}, box, box.run);
    int code = child.Wait(20);
    if (code < 0)
        child.Stop();
    EXPECT_EQ(code, 1);
    // Reads the log after the process has ended, so a line that comes late cannot be overlooked.
    EXPECT_EQ(ReadText(child.errors).find("[MC] Show"), std::string::npos);
    EXPECT_FALSE(fs::exists(box.home / ".local/share/Game")); // no data folder chosen
}
