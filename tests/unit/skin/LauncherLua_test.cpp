// Runs the embedded launcher.lua in the real script manager against a recording _launcher and
// checks what it asks for: the switches, the way in, the skin calls, the button handlers and the
// main window size, and that every image it names is carried in resources/.
#include "Common/StringEncoding.h"
#include "Script/IScriptManager.h"
#include "Script/LuaScriptManager.h"
#include "Script/ScriptClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Tivor;

namespace {

class RecordedButton;

// An argument is kept in three readings at once, because the thunk cannot know which one a test
// will compare. The number 2, for instance, is found as text "2" and as number 2.
struct Arg {
    std::string text; // the argument-text rule: strings as they are, numbers in text form
    double number = 0;
    bool truth = false;
};

// The button pointer is borrowed: copying a Call does not copy the button, and it stays null for
// other methods and for an addUserButton aimed at a window that does not exist.
struct Call {
    std::string name;
    std::vector<Arg> args;
    RecordedButton* button = nullptr; // addUserButton's result
};

// What the program would report to the script.
struct Environment {
    std::string cmd;
    std::string exeName = "tivor-launcher";
    int screenWidth = 1920;
    int screenHeight = 1080;
};

// These are globals because the thunk receives nothing but the Lua state. gEnv is input that a
// test sets before RunScript; the records below it are emptied by RunScript and filled while the
// script runs.
Environment gEnv;
std::vector<Call> gCalls;
std::map<std::string, Arg> gProperties;
std::set<int> gFrames; // frame windows that exist
std::vector<std::string> gErrors;

std::string Utf8(const char16_t* text) { return StringToUtf8(text); }

// This is the object that addUserButton returns. The script's assignment to onClick reaches
// SetClick, which stores the Lua function under mClick, and a test replays a press with Click.
class RecordedButton : public ScriptObject {
public:
    RecordedButton() : ScriptObject(u"_LauncherButton") {}
    // The stored function is kept by the manager, so it can be released only while one exists.
    ~RecordedButton() override {
        if (IScriptManager* m = GetScriptManager())
            m->ClearStoredFunction(this, mClick);
    }
    int GetClick() const { return 0; }
    // The bool parameter goes unused; the function is fetched from argument 0 of the current call
    // instead. Clearing the old key first keeps a second assignment from leaving the earlier
    // function stored.
    void SetClick(bool) {
        IScriptManager* m = GetScriptManager();
        m->ClearStoredFunction(this, mClick);
        mClick = m->StoreArgumentFunction(this, &mClick, 0);
    }
    bool HasHandler() const { return mClick != nullptr; }
    void Click() {
        if (mClick != nullptr)
            GetScriptManager()->CallFunction0(this, mClick);
    }
    ScriptKey mClick = nullptr;
};

const ScriptMember cButtonMembers[] = {
    ScriptProperty<&RecordedButton::GetClick, &RecordedButton::SetClick>(u"onClick"),
    ScriptConstant(u"typeid", 30),
    ScriptConstant(u"typestr", u"_LauncherButton"),
};

// Has no members of its own: RecordThunk uses the type to check the self object, and RunScript
// registers the members by hand from the tables below.
class RecordedLauncher : public ScriptObject {
public:
    RecordedLauncher() : ScriptObject(u"_Launcher") {}
};

// One registered member; its address is the native function that the thunk gets back.
enum class Member { Method, ReadOnly, Getter, Setter };
// The manager is handed the address of each record, so these records need static storage that
// outlasts every script run. The kind picks the branch in RecordThunk.
struct MemberInfo {
    const char16_t* name;
    Member kind;
};

// Every _launcher method the program offers.
const MemberInfo cMethods[] = {
    {u"abort", Member::Method}, {u"startGame", Member::Method}, {u"setLoader", Member::Method},
    {u"startLoader", Member::Method}, {u"setupPlugin", Member::Method}, {u"checkMC", Member::Method},
    {u"copyTo", Member::Method}, {u"deleteFile", Member::Method}, {u"cleanCache", Member::Method},
    {u"setCleanCachePrompt", Member::Method}, {u"installPreloadPack", Member::Method},
    {u"createShortcut", Member::Method}, {u"browse", Member::Method}, {u"sendMsg", Member::Method},
    {u"getIniValue", Member::Method}, {u"setEnvironment", Member::Method}, {u"getMACAddress", Member::Method},
    {u"addWebWindow", Member::Method}, {u"setFrameURLs", Member::Method}, {u"setQuietURLs", Member::Method},
    {u"setExitURL", Member::Method}, {u"setKickFunc", Member::Method}, {u"reportChannel", Member::Method},
    {u"setInfoServer", Member::Method}, {u"download", Member::Method}, {u"createTencentClient", Member::Method},
    {u"setIMParams", Member::Method}, {u"setIMTitleBg", Member::Method}, {u"setIMCloseButton", Member::Method},
    {u"newFrameWin", Member::Method}, {u"resize", Member::Method}, {u"setBackground", Member::Method},
    {u"setupRegion", Member::Method}, {u"setMinSize", Member::Method}, {u"setBackgroundLogo", Member::Method},
    {u"setCustomTitleBarBackground", Member::Method}, {u"setCustomTitleBarIcon", Member::Method},
    {u"setCustomMenuBarMargins", Member::Method}, {u"enableSystemButton", Member::Method},
    {u"enableMaxButton", Member::Method}, {u"enableMinButton", Member::Method}, {u"addCloseButton", Member::Method},
    {u"addMinimizeButton", Member::Method}, {u"addUserButton", Member::Method}, {u"addLabel", Member::Method},
    {u"addCheckBox", Member::Method}, {u"addComboBox", Member::Method}, {u"addHotkeyBox", Member::Method},
    {u"addProgressBar", Member::Method}, {u"addGameMenu", Member::Method}, {u"addRefreshMenu", Member::Method},
    {u"addClearMenu", Member::Method}, {u"addShortcutMenu", Member::Method}, {u"addURLMenu", Member::Method},
    {u"addCustomURLMenu", Member::Method}, {u"addCustomGameMenu", Member::Method},
    {u"addCustomRefreshMenu", Member::Method}, {u"addCustomBossMenu", Member::Method},
    {u"addCustomCleanMenu", Member::Method}, {u"addCustomUserMenu", Member::Method},
    {u"addCustomDropDownMenu", Member::Method}, {u"addCustomIMMenu", Member::Method},
    {u"addCustomCloseButton", Member::Method}, {u"addCustomMaxButton", Member::Method},
    {u"addCustomRestoreButton", Member::Method}, {u"addCustomMinButton", Member::Method},
    {u"addCustomTrayButton", Member::Method},
};
// A read of these is answered from gEnv, apart from tick, which gets a fixed number so that runs
// are repeatable.
const MemberInfo cReadOnly[] = {
    {u"exeName", Member::ReadOnly}, {u"cmd", Member::ReadOnly}, {u"screenWidth", Member::ReadOnly},
    {u"screenHeight", Member::ReadOnly}, {u"tick", Member::ReadOnly},
};
// Read-write properties: getter and setter records, the getter's kind tells text from number.
struct PropertyInfo {
    MemberInfo getter, setter;
    bool text;
};
const PropertyInfo cProperties[] = {
    {{u"appName", Member::Getter}, {u"appName", Member::Setter}, true},
    {{u"title", Member::Getter}, {u"title", Member::Setter}, true},
    {{u"titleFont", Member::Getter}, {u"titleFont", Member::Setter}, true},
    {{u"passArgs", Member::Getter}, {u"passArgs", Member::Setter}, true},
    {{u"titleColor", Member::Getter}, {u"titleColor", Member::Setter}, false},
    {{u"borderWidth", Member::Getter}, {u"borderWidth", Member::Setter}, false},
    {{u"borderColor", Member::Getter}, {u"borderColor", Member::Setter}, false},
    {{u"resizable", Member::Getter}, {u"resizable", Member::Setter}, false},
    {{u"width", Member::Getter}, {u"width", Member::Setter}, false},
    {{u"height", Member::Getter}, {u"height", Member::Setter}, false},
    {{u"maximAtStart", Member::Getter}, {u"maximAtStart", Member::Setter}, false},
    {{u"useCurrentPath", Member::Getter}, {u"useCurrentPath", Member::Setter}, false},
    {{u"appSize", Member::Getter}, {u"appSize", Member::Setter}, false},
    {{u"appTimeout", Member::Getter}, {u"appTimeout", Member::Setter}, false},
    {{u"appAutoStart", Member::Getter}, {u"appAutoStart", Member::Setter}, false},
};

// An unknown name counts as a number property. The answer decides the type a getter returns, so a
// text property wrongly marked in the table would reach the script as a number.
bool IsTextProperty(const std::string& name) {
    for (const PropertyInfo& p : cProperties)
        if (Utf8(p.getter.name) == name)
            return p.text;
    return false;
}

// The one thunk of every recorded member.
int RecordThunk(lua_State* L) {
    // The manager gives back the MemberInfo that was registered, its kind selects the branch, and
    // writes and method calls are recorded with their arguments before the script gets a result.
    // Each way out goes through an End or Return call of the manager.
    IScriptManager* m = GetScriptManager();
    const auto* info = static_cast<const MemberInfo*>(m->BeginNativeCall(L, nullptr));
    if (info == nullptr || dynamic_cast<RecordedLauncher*>(m->GetSelf(1)) == nullptr)
        return m->EndNativeCall();
    m->GetSelf(0);
    std::string name = Utf8(info->name);
    switch (info->kind) {
    // Reads are not added to gCalls, so call counts and positions in the tests depend on writes
    // and method calls alone.
    case Member::ReadOnly:
        if (name == "cmd")
            return m->ReturnString(Utf8ToString(gEnv.cmd.c_str()));
        if (name == "exeName")
            return m->ReturnString(Utf8ToString(gEnv.exeName.c_str()));
        if (name == "screenWidth")
            return m->ReturnInt32(gEnv.screenWidth);
        if (name == "screenHeight")
            return m->ReturnInt32(gEnv.screenHeight);
        return m->ReturnDouble(123456.0);
    case Member::Getter: {
        // The lookup creates an empty entry for a property that was not written yet, which the
        // script then reads as empty text or 0.
        const Arg& value = gProperties[name];
        if (IsTextProperty(name))
            return m->ReturnString(Utf8ToString(value.text.c_str()));
        return m->ReturnDouble(value.number);
    }
    case Member::Setter: {
        Arg value{Utf8(m->GetArgString(0)), m->GetArgDouble(0), m->GetArgBool(0)};
        gProperties[name] = value;
        // The prefix keeps writes apart from methods while sharing one sequence, so IndexOf can
        // tell whether "set title" came before createShortcut.
        gCalls.push_back({"set " + name, {value}, nullptr});
        return m->EndNativeCall();
    }
    case Member::Method:
        break;
    }
    Call call{name, {}, nullptr};
    for (int i = 0, n = m->GetArgumentCount(); i < n; ++i)
        call.args.push_back({Utf8(m->GetArgString(i)), m->GetArgDouble(i), m->GetArgBool(i)});
    // Noting the new window here is what lets a later addUserButton for it succeed; for a window
    // not yet created the script gets an empty value instead of a button.
    if (name == "newFrameWin" && !call.args.empty())
        gFrames.insert(int(call.args[0].number));
    if (name == "addUserButton") {
        // The window number is the ninth argument. When it is left out the button goes to window
        // 0, the start frame, which RunScript enters in gFrames beforehand.
        int window = call.args.size() > 8 ? int(call.args[8].number) : 0;
        if (gFrames.count(window) == 0) {
            gCalls.push_back(call);
            return m->ReturnVariable(Variable());
        }
        // The recorded pointer is used after the script has ended, when a test clicks the button,
        // so the object needs a reference besides the script's own.
        auto* button = new RecordedButton();
        m->RetainObject(button); // the frame button keeps it alive
        call.button = button;
        gCalls.push_back(call);
        return m->ReturnObject(button);
    }
    gCalls.push_back(call);
    return m->EndNativeCall();
}

// The handler has no context argument, hence the global list; RunScript takes an empty list as
// success.
void OnScriptError(const char16_t* text) { gErrors.push_back(StringToUtf8(text)); }

// Without TIVOR_RESOURCES the folder is sought relative to the working directory, so the tests
// then have to start from the directory that holds resources.
std::string ResourceFolder() {
    const char* folder = std::getenv("TIVOR_RESOURCES");
    return folder != nullptr ? folder : "resources";
}

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // the bytes of UTF-8 text beyond ASCII would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// SetUp reads the script once, and RunScript executes it in a newly built manager, so a test can
// change gEnv and run again. Such a test must delete mManager first, since RunScript overwrites
// the pointer.
class LauncherScript : public ::testing::Test {
protected:
    void SetUp() override {
        // Binary mode keeps the bytes as they are on disk, including the byte order mark that one
        // test checks.
        std::ifstream file(ResourceFolder() + "/launcher.lua", std::ios::binary);
        ASSERT_TRUE(file.good()) << "launcher.lua not found in " << ResourceFolder();
        mScript.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        gEnv = Environment();
    }

    // Runs the script once with the environment and returns whether it ran to its end.
    bool RunScript() {
        // Clearing here makes the records describe the latest run alone and invalidates every Call
        // pointer taken from an earlier one; texts needed across runs have to be copied.
        gCalls.clear();
        gProperties.clear();
        gFrames = {0}; // the start frame exists before the script runs
        gErrors.clear();
        IScriptManager* m = CreateScriptManager();
        m->SetErrorHandler(OnScriptError);
        mManager = m;
        if (m == nullptr)
            return false;
        RegisterScriptClass<RecordedButton>(m, u"_LauncherButton", cButtonMembers);
        m->BeginClass(u"_Launcher", &ScriptDetail::ConstructThunk<RecordedLauncher>);
        // The loop variable must be a reference: the address passed on is that of the table entry,
        // and a copy would leave the manager with a pointer to a dead local.
        for (const MemberInfo& method : cMethods)
            m->RegisterFunction(method.name, &method, RecordThunk, false);
        for (const MemberInfo& property : cReadOnly)
            m->RegisterReadOnlyProperty(property.name, &property, RecordThunk);
        for (const PropertyInfo& property : cProperties)
            m->RegisterProperty(property.getter.name, &property.getter, RecordThunk, &property.setter, RecordThunk);
        Variable typeId, typeName;
        typeId.SetInt32(29);
        typeName.SetWideString(u"_Launcher");
        for (bool isStatic : {true, false}) {
            m->RegisterConstant(u"typeid", typeId, isStatic);
            m->RegisterConstant(u"typestr", typeName, isStatic);
        }
        m->EndClass();
        // The script talks to a global named _launcher, so the object has to exist before the
        // buffer runs.
        if (!m->CreateGlobalObject(u"_launcher", u"_Launcher"))
            return false;
        m->RunBuffer(mScript.data(), _dword(mScript.size()), u"launcher.lua", ResultDiscard);
        // A script error shows up through OnScriptError rather than a return value, so the list is
        // the verdict.
        return gErrors.empty();
    }

    void TearDown() override { delete static_cast<LuaScriptManager*>(mManager); }

    // Calls of one method, in order.
    static std::vector<const Call*> Calls(const std::string& name) {
        // The pointers lead into gCalls and may go stale as soon as another call is recorded or
        // the script runs again.
        std::vector<const Call*> found;
        for (const Call& call : gCalls)
            if (call.name == name)
                found.push_back(&call);
        return found;
    }
    static const Call* First(const std::string& name) {
        auto calls = Calls(name);
        return calls.empty() ? nullptr : calls.front();
    }
    // A missing name yields the size of the record, so it compares as later than every call that
    // was made.
    static size_t IndexOf(const std::string& name) {
        for (size_t i = 0; i < gCalls.size(); ++i)
            if (gCalls[i].name == name)
                return i;
        return gCalls.size();
    }
    // An empty result covers both a missing call and one without arguments, which lets a
    // comparison with an empty list mean that nothing was asked for.
    static std::vector<std::string> Texts(const Call* call) {
        std::vector<std::string> texts;
        if (call != nullptr)
            for (const Arg& arg : call->args)
                texts.push_back(arg.text);
        return texts;
    }
    // Stops at whichever comes first, count or the last argument, so a call with too few arguments
    // gives a shorter list and a failed comparison instead of a read past the end.
    static std::vector<double> Numbers(const Call* call, size_t count) {
        std::vector<double> numbers;
        for (size_t i = 0; call != nullptr && i < count && i < call->args.size(); ++i)
            numbers.push_back(call->args[i].number);
        return numbers;
    }

    std::string mScript;
    IScriptManager* mManager = nullptr;
};

// The addresses as the default run sets them.
struct Addresses {
    std::string entry, servers, logout, dlurl, mcurl, mcmd5url;
};

} // namespace

TEST_F(LauncherScript, IsUtf8WithByteOrderMark) {
    ASSERT_GE(mScript.size(), 3u);
    EXPECT_EQ(mScript.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_TRUE(RunScript()) << (gErrors.empty() ? "" : gErrors.front());
}

TEST_F(LauncherScript, DefaultStartOpensTheEntryPageAndChecksForUpdates) {
    ASSERT_TRUE(RunScript()) << (gErrors.empty() ? "" : gErrors.front());
    auto frames = Calls("setFrameURLs");
    // The first call carries the entry, servers and logout addresses; the first argument of the
    // second is the prefix that the command line test extends with part of the program name.
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[0]->args.size(), 3u);
    for (const Arg& url : frames[0]->args)
        EXPECT_EQ(url.text.rfind("http://127.0.0.1:18080/", 0), 0u) << url.text;
    const std::string entry = frames[0]->args[0].text;
    EXPECT_EQ(Texts(First("setExitURL")), std::vector<std::string>{frames[0]->args[1].text});
    const Call* page = First("addWebWindow");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Numbers(page, 4), (std::vector<double>{67, 42, 708, 557}));
    EXPECT_EQ(page->args[4].text, entry);
    EXPECT_EQ(page->args[5].number, 2);
    EXPECT_TRUE(page->args[6].truth);
    const Call* update = First("checkMC");
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->args[0].text, "http://127.0.0.1:18080/files/tivor-launcher");
    EXPECT_EQ(update->args[1].text, "http://127.0.0.1:18080/files/tivor-launcher.md5");
    EXPECT_EQ(First("startGame"), nullptr);
    EXPECT_EQ(First("abort"), nullptr);
    EXPECT_EQ(Texts(First("setupPlugin")), std::vector<std::string>{"http://127.0.0.1:18080/files/tivorsetup.exe"});
    EXPECT_EQ(Texts(First("setLoader")), std::vector<std::string>{"tivor3d.lod"});
    EXPECT_EQ(Texts(First("setKickFunc")), std::vector<std::string>{"back_login"});
    auto quiet = Texts(First("setQuietURLs"));
    ASSERT_EQ(quiet.size(), 2u);
    EXPECT_EQ(quiet[0].back(), '*'); // a literal asterisk under the prefix rule
    // The identity is set before anything else and the shortcut carries the title.
    EXPECT_EQ(gProperties["title"].text, "Tivor Online");
    EXPECT_EQ(gProperties["appName"].text, "tivor");
    // A property the script never wrote also reads as false here.
    EXPECT_FALSE(gProperties["useCurrentPath"].truth);
    EXPECT_EQ(Texts(First("createShortcut")), std::vector<std::string>{"Tivor Online"});
    EXPECT_LT(IndexOf("set title"), IndexOf("createShortcut"));
}

// The switches and the way in, one row per start.
TEST_F(LauncherScript, CommandLinesAndProgramNames) {
    // A plain start supplies the reference addresses. They are copied as strings because the next
    // RunScript empties gCalls.
    ASSERT_TRUE(RunScript());
    Addresses a;
    a.entry = Calls("setFrameURLs")[0]->args[0].text;
    a.servers = Calls("setFrameURLs")[0]->args[1].text;
    a.logout = Calls("setFrameURLs")[0]->args[2].text;
    a.dlurl = Calls("setFrameURLs")[1]->args[0].text;

    struct Row {
        std::string cmd, exeName;
        bool aborts;
        std::string copyTo, deleteFile; // expected paths, empty when not called
        std::string page;               // expected start page, empty when none
        std::string game;               // expected startGame address, empty when none
        bool update;                    // checkMC requested
    };
    // The /regserver switch is accepted in either spelling and ignores what follows, while /copy
    // takes the whole rest, spaces included. An address ends at the first space, so game.html?id=7
    // more loses its last word. An address that begins with the entry or servers address opens as
    // the start page; the other one goes to startGame.
    const Row rows[] = {
        {"", "tivor-launcher", false, "", "", a.entry, "", true},
        {"/regserver", "tivor-launcher", true, "", "", "", "", false},
        {"/RegServer extra", "tivor-launcher", true, "", "", "", "", false},
        {"/copy /opt/Tivor Games/tivor-launcher", "tivor-launcher", false, "/opt/Tivor Games/tivor-launcher", "",
         a.entry, "", true},
        {"/delete /tmp/x/tivor-launcher", "tivor-launcher", false, "", "/tmp/x/tivor-launcher", a.entry, "", true},
        {a.entry + "?from=hall extra words", "tivor-launcher", false, "", "", a.entry + "?from=hall", "", false},
        {a.servers, "tivor-launcher", false, "", "", a.servers, "", false},
        {"http://example.org/game.html?id=7 more", "tivor-launcher", false, "", "", "",
         "http://example.org/game.html?id=7", false},
        {"abc", "tivor-launcher", false, "", "", a.entry, "", true}, // 3 characters count as empty
        {"", "tivor-ch7[1].exe", false, "", "", a.dlurl + "ch7", "", false},
        {"", "Tivor-qq-2[3][4].EXE", false, "", "", a.dlurl + "qq-2", "", false},
        {"", "tivor.exe", false, "", "", a.entry, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("cmd '" + row.cmd + "' exe '" + row.exeName + "'");
        gEnv.cmd = row.cmd;
        // The program name matters when the command line is empty: the part between the first
        // hyphen and the first bracket is appended to the dlurl prefix. Tivor-qq-2[3][4].EXE gives
        // qq-2 and tivor-ch7[1].exe gives ch7, while tivor-launcher and tivor.exe both lead to the
        // entry page.
        gEnv.exeName = row.exeName;
        delete static_cast<LuaScriptManager*>(mManager);
        mManager = nullptr;
        ASSERT_TRUE(RunScript()) << (gErrors.empty() ? "" : gErrors.front());
        EXPECT_EQ(First("abort") != nullptr, row.aborts);
        // RunScript still returned true, so the script ends quietly after asking for the abort,
        // not through an error.
        if (row.aborts) {
            // Nothing after the abort: the script stops there.
            EXPECT_EQ(gCalls.back().name, "abort");
            continue;
        }
        EXPECT_EQ(Texts(First("copyTo")), row.copyTo.empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{row.copyTo});
        EXPECT_EQ(Texts(First("deleteFile")), row.deleteFile.empty() ? std::vector<std::string>{}
                                                                      : std::vector<std::string>{row.deleteFile});
        const Call* page = First("addWebWindow");
        if (row.page.empty()) {
            EXPECT_EQ(page, nullptr);
        } else {
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->args[4].text, row.page);
            EXPECT_EQ(Texts(First("setExitURL")), std::vector<std::string>{a.servers});
            EXPECT_EQ(Texts(First("setFrameURLs")), (std::vector<std::string>{a.entry, a.servers, a.logout}));
        }
        EXPECT_EQ(Texts(First("startGame")), row.game.empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{row.game});
        // Only rows that fall back to the default entry page expect the update check; an address
        // on the command line or a page derived from the program name leaves it out.
        EXPECT_EQ(First("checkMC") != nullptr, row.update);
        EXPECT_NE(First("setupPlugin"), nullptr);
    }
}

TEST_F(LauncherScript, MainWindowSizeFollowsTheScreen) {
    struct Row {
        int w, h;
        double width, height;
    };
    // The expected size is no scaling of the screen: 1600x1200 shares 1000x700 with 1024x768,
    // while the narrower 1366x768 expects 1350x850. A screen reported as 0x0 expects 700x550, the
    // narrowest size in the table.
    const Row rows[] = {
        {1920, 1080, 1350, 850}, {1600, 1200, 1000, 700}, {1024, 768, 1000, 700}, {800, 600, 800, 500},
        {1280, 1024, 1100, 900}, {1366, 768, 1350, 850}, {1280, 720, 1150, 650},  {0, 0, 700, 550},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h));
        gEnv.screenWidth = row.w;
        gEnv.screenHeight = row.h;
        delete static_cast<LuaScriptManager*>(mManager);
        mManager = nullptr;
        ASSERT_TRUE(RunScript());
        EXPECT_EQ(gProperties["width"].number, row.width);
        EXPECT_EQ(gProperties["height"].number, row.height);
        // The start frame sits at the screen centre.
        const Call* resize = First("resize");
        ASSERT_NE(resize, nullptr);
        // The frame is 1022x610, so its corner lies 511 and 305 before the centre: 1920x1080 gives
        // 449 and 235. A 0x0 screen gives the negative corner -511 and -305.
        EXPECT_EQ(Numbers(resize, 5), (std::vector<double>{double(row.w / 2 - 511), double(row.h / 2 - 305), 1022, 610, 0}));
    }
}

TEST_F(LauncherScript, MainWindowSkin) {
    ASSERT_TRUE(RunScript());
    EXPECT_TRUE(gProperties["resizable"].truth);
    EXPECT_TRUE(gProperties["maximAtStart"].truth);
    EXPECT_EQ(gProperties["borderWidth"].number, 2);
    EXPECT_EQ(gProperties["borderColor"].number, 0x806142);
    EXPECT_EQ(Numbers(First("setMinSize"), 2), (std::vector<double>{970, 700}));
    EXPECT_EQ(Numbers(First("setCustomMenuBarMargins"), 4), (std::vector<double>{24, 150, 97, 2}));
    EXPECT_EQ(Texts(First("setCustomTitleBarIcon")), std::vector<std::string>{"logo.png"});
    EXPECT_EQ(Texts(First("setCustomTitleBarBackground")),
              (std::vector<std::string>{"bg_top_l.png", "bg_top_m.png", "bg_top_r.png"}));

    // The order is the first argument and the stem names three images, so tray stands for
    // tray01.png, tray02.png and tray03.png. Max and restore share order 2.
    struct SystemButton {
        const char* method;
        double order;
        const char* stem;
    };
    const SystemButton buttons[] = {
        {"addCustomTrayButton", 4, "tray"},       {"addCustomMinButton", 3, "mini"},
        {"addCustomMaxButton", 2, "max"},         {"addCustomRestoreButton", 2, "restore"},
        {"addCustomCloseButton", 1, "gameclose"},
    };
    for (const SystemButton& b : buttons) {
        SCOPED_TRACE(b.method);
        auto texts = Texts(First(b.method));
        ASSERT_EQ(texts.size(), 4u); // no caption
        EXPECT_EQ(First(b.method)->args[0].number, b.order);
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(texts[i], std::string(b.stem) + "0" + std::to_string(i) + ".png");
    }

    const Call* refresh = First("addCustomRefreshMenu");
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(Texts(refresh), (std::vector<std::string>{"true", "6", "button_refresh_up.png", "button_refresh_hover.png",
                                                        "button_refresh_up.png", "刷新", "2", "blur.png"}));
    const Call* boss = First("addCustomBossMenu");
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(Texts(boss), (std::vector<std::string>{"true", "1", "BUTTON_BOSS_UP.png", "BUTTON_BOSS_hover.png",
                                                     "BUTTON_BOSS_UP.png", "老板键", "2", "blur.png"}));
    auto menus = Calls("addCustomURLMenu");
    ASSERT_EQ(menus.size(), 2u);
    const std::pair<double, const char*> urlMenus[] = {{3, "官网"}, {2, "论坛"}};
    for (size_t i = 0; i < 2; ++i) {
        auto t = Texts(menus[i]);
        ASSERT_EQ(t.size(), 10u);
        EXPECT_TRUE(menus[i]->args[0].truth);
        EXPECT_EQ(menus[i]->args[1].number, urlMenus[i].first);
        EXPECT_EQ(menus[i]->args[2].number, 0);
        // The search text has nine characters, so a match at size minus 9 means that the address
        // ends with it and the account can be appended.
        EXPECT_EQ(t[3].find("?account="), t[3].size() - 9) << t[3];
        EXPECT_EQ(t[7], urlMenus[i].second);
        EXPECT_EQ(t[8], "2");
        EXPECT_EQ(t[9], "blur.png");
    }
}

TEST_F(LauncherScript, FramesAndTheirButtons) {
    ASSERT_TRUE(RunScript());
    EXPECT_EQ(Texts(First("setBackground"))[0], "bg.png");

    auto closes = Calls("addCloseButton");
    struct Close {
        double x, y, w, h, window;
    };
    // Rows follow the order of the calls. Frame 5 has two close areas: a 23x23 one near the corner
    // and one from y 33 with height 205, which reaches the bottom edge at 238.
    const Close expected[] = {{791, 0, 61, 41, 0},     {330, 3, 19, 19, 2},    {320, 10, 23, 23, 4},
                              {320, 10, 23, 23, 5},    {0, 33, 356, 205, 5},   {297, 5, 23, 23, 6},
                              {238, 3, 19, 19, 1},     {168, 124, 70, 21, 3},  {298, 3, 19, 19, 3}};
    ASSERT_EQ(closes.size(), std::size(expected));
    for (size_t i = 0; i < closes.size(); ++i) {
        EXPECT_EQ(Numbers(closes[i], 4), (std::vector<double>{expected[i].x, expected[i].y, expected[i].w, expected[i].h}));
        EXPECT_EQ(closes[i]->args[7].number, expected[i].window);
    }
    EXPECT_EQ(Numbers(First("addMinimizeButton"), 4), (std::vector<double>{760, 0, 27, 40}));

    struct Frame {
        double id, w, h, style;
        const char* background;
    };
    const Frame frames[] = {{2, 349, 164, 2, "setboss_bg.png"},
                            {4, 356, 238, 0, "plugin1_bg.png"},
                            {5, 356, 238, 0, "plugin2_bg.png"},
                            {6, 325, 149, 1, "copybg.png"},
                            {1, 260, 152, 2, "serverlist_bg.png"},
                            {3, 320, 158, 2, "message_bg.png"}};
    auto created = Calls("newFrameWin");
    ASSERT_EQ(created.size(), std::size(frames));
    for (size_t i = 0; i < created.size(); ++i) {
        SCOPED_TRACE(frames[i].background);
        const Call* c = created[i];
        EXPECT_EQ(c->args[0].number, frames[i].id);
        // The division drops the half: frame 2 is 349 wide, and (1920 - 349) / 2 is 785.
        EXPECT_EQ(c->args[2].number, double((1920 - int(frames[i].w)) / 2)); // centred
        EXPECT_EQ(c->args[3].number, double((1080 - int(frames[i].h)) / 2));
        EXPECT_EQ(Numbers(c, 7)[4], frames[i].w);
        EXPECT_EQ(Numbers(c, 7)[5], frames[i].h);
        EXPECT_EQ(c->args[6].number, frames[i].style);
        // The script sets backgrounds for several windows, so a frame passes when one of those
        // calls pairs its file name with its id.
        bool backgroundSet = false;
        for (const Call* b : Calls("setBackground"))
            backgroundSet |= b->args[0].text == frames[i].background && b->args[1].number == frames[i].id;
        EXPECT_TRUE(backgroundSet);
    }
    EXPECT_EQ(created[0]->args[1].text, "老板键");
    EXPECT_EQ(created[1]->args[1].text, "Tivor Online");
    EXPECT_EQ(created[4]->args[1].text, "选择服务器");
    EXPECT_EQ(created[5]->args[1].text, "Tivor Online");

    EXPECT_EQ(Numbers(First("addCheckBox"), 6), (std::vector<double>{0, 51, 112, 15, 15, 2}));
    // Colours are recorded as decimal text: 16773220 is 0xFFF064 and 16776960 is 0xFFFF00. The
    // last value is the window, as in the two neighbouring calls.
    EXPECT_EQ(Texts(First("addHotkeyBox")),
              (std::vector<std::string>{"0", "132", "68", "100", "20", "黑体", "16773220", "12", "16776960", "2"}));
    EXPECT_EQ(Texts(First("addProgressBar")), (std::vector<std::string>{"0", "19", "109", "288", "14", "黑体", "16777215",
                                                                        "14", "1", "copypg1.png", "copypg2.png", "6"}));
}

// Clicking the user buttons runs the handlers the script gave them.
TEST_F(LauncherScript, UserButtonHandlers) {
    ASSERT_TRUE(RunScript());
    // Copies: the clicks below append to the record.
    std::vector<Call> copies;
    for (const Call* b : Calls("addUserButton"))
        copies.push_back(*b);
    // Pointers are taken only once copies is complete, since growing that vector could move its
    // elements.
    std::vector<const Call*> buttons;
    for (const Call& b : copies)
        buttons.push_back(&b);
    // Ten buttons: one in each of frames 1 to 4, and in the start frame one for the cache and five
    // for browsing.
    ASSERT_EQ(buttons.size(), 10u);
    std::map<std::string, std::string> links;
    std::vector<std::string> browsed;
    for (const Call* b : buttons) {
        ASSERT_NE(b->button, nullptr);
        ASSERT_TRUE(b->button->HasHandler());
        size_t before = gCalls.size();
        b->button->Click();
        ASSERT_EQ(gCalls.size(), before + 1) << "one call per click";
        const Call& effect = gCalls.back();
        auto at = Numbers(b, 4);
        // The frame tells the first four kinds apart; the buttons left over are separated by their
        // y, 43 for the cache and 18 for browsing.
        double window = b->args[8].number;
        if (window == 1) {
            // Change to the server chosen in combo box 0.
            EXPECT_EQ(at, (std::vector<double>{95, 119, 70, 21}));
            EXPECT_EQ(effect.name, "sendMsg");
            // The second number passed to sendMsg is the frame that the button sits in, here and
            // in the branches for frames 2, 3 and 4.
            EXPECT_EQ(Numbers(&effect, 3), (std::vector<double>{1124, 1, 0}));
        } else if (window == 3) {
            EXPECT_EQ(at, (std::vector<double>{82, 124, 70, 21}));
            EXPECT_EQ(effect.name, "sendMsg");
            EXPECT_EQ(Numbers(&effect, 2), (std::vector<double>{1127, 3}));
        } else if (window == 2) {
            EXPECT_EQ(at, (std::vector<double>{245, 69, 70, 21}));
            EXPECT_EQ(effect.name, "sendMsg");
            EXPECT_EQ(Numbers(&effect, 3), (std::vector<double>{1126, 2, 0}));
        } else if (window == 4) {
            EXPECT_EQ(at, (std::vector<double>{0, 33, 356, 205}));
            EXPECT_EQ(effect.name, "sendMsg");
            EXPECT_EQ(Numbers(&effect, 2), (std::vector<double>{1129, 4}));
        } else if (at[1] == 43) {
            EXPECT_EQ(at, (std::vector<double>{7, 43, 59, 17}));
            EXPECT_EQ(effect.name, "cleanCache");
            EXPECT_EQ(b->args[7].number, 1); // hand cursor
        } else {
            EXPECT_EQ(at[1], 18);
            EXPECT_EQ(at[2], 70);
            EXPECT_EQ(at[3], 16);
            EXPECT_EQ(b->args[7].number, 1);
            EXPECT_EQ(effect.name, "browse");
            browsed.push_back(effect.args[0].text);
            // browsed has just grown, so its size minus 1 is the index of this button: the first
            // browsing button has to stand at x 197, the second at 311.
            EXPECT_EQ(at[0], std::vector<double>({197, 311, 428, 540, 654})[browsed.size() - 1]);
        }
    }
    ASSERT_EQ(browsed.size(), 5u);
    const char* paths[] = {"/web/?account=", "/charge/?server=", "/bbs/?account=", "/faq.html", "/intro.html"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(browsed[i], std::string("http://127.0.0.1:18080") + paths[i]);
}

// Every image the script names is carried, except the invisible close area's.
TEST_F(LauncherScript, EveryNamedImageIsCarried) {
    // Names are lowered on both sides because the script writes some in capitals, such as
    // BUTTON_BOSS_UP.png, and the files may be spelled differently.
    std::set<std::string> carried;
    for (const auto& entry : std::filesystem::directory_iterator(ResourceFolder()))
        carried.insert(Lower(entry.path().filename().string()));
    std::set<std::string> named;
    for (const char* cmd : {"", "/copy x"}) {
        gEnv.cmd = cmd;
        delete static_cast<LuaScriptManager*>(mManager);
        mManager = nullptr;
        ASSERT_TRUE(RunScript());
        for (const Call& call : gCalls)
            for (const Arg& arg : call.args) {
                std::string lower = Lower(arg.text);
                if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".png") == 0)
                    named.insert(lower);
            }
    }
    const std::set<std::string> absent = {"close1.png", "close2.png", "close3.png"};
    // A lower bound guards against the loop passing on an almost empty set.
    EXPECT_GE(named.size(), 60u);
    for (const std::string& name : named) {
        if (absent.count(name) != 0)
            EXPECT_EQ(carried.count(name), 0u) << name << " must stay absent";
        else
            EXPECT_EQ(carried.count(name), 1u) << name << " is named but not carried";
    }
    // The exceptions have to be named by the script, so an entry that is no longer needed here
    // makes the test fail.
    for (const std::string& name : absent)
        EXPECT_EQ(named.count(name), 1u) << name;
}

// The last section: the server information of the stand-in operator and the windows that show it.
TEST_F(LauncherScript, ServerInformationSection) {
    ASSERT_TRUE(RunScript()) << (gErrors.empty() ? "" : gErrors.front());
    auto info = Calls("setInfoServer");
    ASSERT_EQ(info.size(), 1u);
    // The placeholder {serverid} stays in the address as written; the script does not fill it in.
    EXPECT_EQ(Texts(info[0]), (std::vector<std::string>{"http://127.0.0.1:18080/serverinfo?serverid={serverid}",
                                                        "serverid", "", "status", "1", ""}));
    // It comes after the main window size, so the fourteen steps before it run unchanged.
    EXPECT_GT(IndexOf("setInfoServer"), IndexOf("set height"));
    EXPECT_GT(IndexOf("setInfoServer"), IndexOf("setupPlugin"));

    // Left-hand menus in order: user, server drop-down, VIP.
    EXPECT_EQ(Texts(First("addCustomUserMenu")),
              (std::vector<std::string>{"false", "1", "button_user_up.png", "button_user_hover.png",
                                        "button_user_up.png", "", "user", "user2", "2", "blur.png"}));
    EXPECT_EQ(Texts(First("addCustomDropDownMenu")),
              (std::vector<std::string>{"false", "2", "button_server_up.png", "button_server_hover.png",
                                        "button_server_up.png", "current", "name", "url"}));
    // The operator nests its members in "data", which is read only while the IM flag member is
    // left empty (the flag then counts as "1").
    EXPECT_EQ(Texts(First("addCustomIMMenu")),
              (std::vector<std::string>{"false", "3", "button_vip_up.png", "button_vip_hover.png",
                                        "button_vip_up.png", "VIP专线", "im", "", "2", "blur_vip.png",
                                        "blur_vip_hover.png"}));
    // The colours are given in hex and turned into the decimal text that the thunk records:
    // 0x806142 becomes 8413506. It is the same value as the window's border colour.
    EXPECT_EQ(Texts(First("setIMParams")),
              (std::vector<std::string>{"0", "0", "320", "520", std::to_string(0x806142), std::to_string(0xF3DC9C),
                                        "黑体", " - VIP专线"}));
    EXPECT_EQ(Texts(First("setIMTitleBg")), std::vector<std::string>{"im_title_bg.png"});
    EXPECT_EQ(Texts(First("setIMCloseButton")),
              (std::vector<std::string>{"imclose01.png", "imclose02.png", "4", "6"}));

    // Labels and boxes: frame 1 shows the current server and the list, frame 3 a caption and a text.
    auto labels = Calls("addLabel");
    ASSERT_EQ(labels.size(), 3u);
    // The first value numbers the label within its window, given last: window 1 has label 0, and
    // window 3 has labels 0 and 1.
    EXPECT_EQ(Texts(labels[0]),
              (std::vector<std::string>{"0", "104", "38", "140", "18", "", "黑体", std::to_string(0xFFF064), "13", "0", "1"}));
    EXPECT_EQ(Texts(labels[1]),
              (std::vector<std::string>{"0", "64", "6", "222", "16", "", "黑体", std::to_string(0xF3DC9C), "12", "0", "3"}));
    EXPECT_EQ(Texts(labels[2]),
              (std::vector<std::string>{"1", "84", "40", "218", "78", "", "黑体", std::to_string(0xD8ECF4), "13", "0", "3"}));
    auto combos = Calls("addComboBox");
    ASSERT_EQ(combos.size(), 1u);
    // This is combo box 0 of window 1, the one that the button in frame 1 names with its message
    // values 1 and 0.
    EXPECT_EQ(Texts(combos[0]), (std::vector<std::string>{"0", "104", "64", "140", "34", "黑体", std::to_string(0xFFF064),
                                                          "12", std::to_string(0xFFFF00), "1"}));
}
