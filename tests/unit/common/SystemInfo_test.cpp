/*
 * Checks what the platform layer reports about the machine and the process: hardware address, user
 * folders, environment variables, clock, ids and message boxes. Where the right answer depends on
 * the machine, it is worked out a second way from system calls and system files and then compared.
 * Environment variables, the application folder name, the registered main thread and the message
 * box handler belong to the whole process. Tests that change them therefore put them back or
 * remove them at the end, or later tests would see the change.
 */
#include "Platform/AppFolders.h"
#include "Platform/File.h"
#include "Platform/Registry.h"
#include "Platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Tivor;

namespace {

// Cuts each unit to one byte, which is right for ASCII only. That is enough for the addresses and
// folder names compared here.
std::string Narrow(StringPtr text) {
    std::string out;
    for (const char16_t* p = text.Str(); *p; ++p)
        out += char(*p);
    return out;
}

// Builds an adapter by hand. inet_addr gives network byte order, the same order as the host
// address in the tests, and a null address becomes 0, meaning none. The last hardware byte tells
// the adapters apart in the result.
NetworkAdapter Adapter(bool ethernet, const char* address, _byte last) {
    NetworkAdapter adapter;
    adapter.ethernet = ethernet;
    adapter.firstAddress = address ? ::inet_addr(address) : 0;
    const _byte hardware[6] = {0x00, 0x1a, 0x2B, 0xc4, 0xfe, last};
    std::memcpy(adapter.hardware, hardware, 6);
    return adapter;
}

} // namespace

TEST(MacAddress, OnlyAnEthernetAdapterCarryingTheHostAddressCounts) {
    _dword host = ::inet_addr("192.168.1.20");
    // In the fourth case two wired adapters carry the host address and the first in the list wins,
    // giving 04. In the third a wired adapter with a different address does not stand in for the
    // wireless one. The last case passes a count of 0.
    struct {
        std::vector<NetworkAdapter> adapters;
        const char* expected;
    } cases[] = {
        {{Adapter(true, "192.168.1.20", 0x01)}, "00:1A:2B:C4:FE:01"},
        // The host address on a wireless adapter gives nothing.
        {{Adapter(false, "192.168.1.20", 0x02)}, ""},
        {{Adapter(false, "192.168.1.20", 0x02), Adapter(true, "10.0.0.1", 0x03)}, ""},
        {{Adapter(true, "10.0.0.1", 0x03), Adapter(true, "192.168.1.20", 0x04), Adapter(true, "192.168.1.20", 0x05)},
         "00:1A:2B:C4:FE:04"},
        {{Adapter(true, nullptr, 0x06)}, ""},
        {{}, ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(Narrow(MatchAdapterAddress(c.adapters.data(), _dword(c.adapters.size()), host)), c.expected);
    // Adapter and host are both 0 here and would compare equal, so the zero address has to be
    // ruled out separately.
    NetworkAdapter none = Adapter(true, nullptr, 0x07);
    EXPECT_TRUE(MatchAdapterAddress(&none, 1, 0).IsEmpty()) << "no address never matches";
}

namespace {

// A file that is missing or cannot be read gives an empty line, so callers need no separate check.
std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// What the system's own files say: the hardware address of the wired Ethernet adapter whose first
// IPv4 address is address, in upper case; empty when there is none.
std::string ExpectedAddress(_dword address) {
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return "";
    std::vector<std::string> seen;
    std::string expected;
    // Stops at the first hit, because a filled expected ends the loop.
    for (struct ifaddrs* entry = list; entry != nullptr && expected.empty(); entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before the
        // family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        std::string name = entry->ifa_name;
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            continue; // only the first address of an adapter counts
        // Noted before the address is compared. A second address of the same adapter is thus
        // skipped even when the first one did not match.
        seen.push_back(name);
        if (reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr != address)
            continue;
        std::string base = "/sys/class/net/" + name;
        struct stat info;
        // Type 1 is Ethernet in the Linux network folder, so loopback drops out here. Wireless
        // adapters report type 1 as well and are told apart by the wireless or phy80211 entry.
        if (ReadLine(base + "/type") != "1" || ::stat((base + "/wireless").c_str(), &info) == 0 ||
            ::stat((base + "/phy80211").c_str(), &info) == 0)
            continue;
        expected = ReadLine(base + "/address");
        // The system file has lower case letters, while the code under test gives capitals.
        for (char& c : expected)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    ::freeifaddrs(list);
    return expected;
}

// Every IPv4 address of this machine, the first of each adapter first.
std::vector<_dword> MachineAddresses() {
    std::vector<_dword> addresses;
    struct ifaddrs* list = nullptr;
    // A failed call returns an empty list, which the test below reports through its first
    // assertion.
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET)
            addresses.push_back(reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    ::freeifaddrs(list);
    return addresses;
}

} // namespace

// Runs over whatever addresses the machine has, so it also covers those that must give nothing,
// such as loopback or the second address of an adapter. The form is checked only when an address
// was found.
TEST(MacAddress, EachAddressOfThisMachineGivesItsWiredAdapter) {
    std::vector<_dword> addresses = MachineAddresses();
    ASSERT_FALSE(addresses.empty()) << "no IPv4 address at all, not even loopback";
    for (_dword address : addresses) {
        std::string expected = ExpectedAddress(address);
        std::string got = Narrow(AdapterAddressFor(address));
        EXPECT_EQ(got, expected) << ::inet_ntoa(in_addr{address});
        if (!got.empty())
            EXPECT_TRUE(std::regex_match(got, std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}"))) << got;
    }
    // This address is from a range reserved for documentation, so no real adapter should have it.
    EXPECT_EQ(Narrow(AdapterAddressFor(::inet_addr("203.0.113.77"))), "") << "an address no adapter carries";
}

TEST(MacAddress, IsTheAdapterOfTheHostNamesAddress) {
    // The buffer is zeroed and its last byte is held back from gethostname, so the name is
    // terminated even if it was cut.
    char host[1024] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    struct addrinfo hints = {};
    // Restricting the lookup to IPv4 makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    struct addrinfo* found = nullptr;
    std::string expected;
    // Uses just the first result. If the name cannot be resolved, expected stays empty and
    // MacAddress must be empty too.
    if (::getaddrinfo(host, nullptr, &hints, &found) == 0 && found != nullptr) {
        expected = ExpectedAddress(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
        ::freeaddrinfo(found);
    }
    EXPECT_EQ(Narrow(MacAddress()), expected);
}

namespace {
// Points HOME and the XDG variables at a scratch folder for one test, and puts them back after.
class FolderTest : public testing::Test {
protected:
    // Saves the old values before changing the first one. The XDG variables are then removed, so
    // the tests start from the defaults below HOME.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const char* value = std::getenv(name);
            // The last member records whether the variable existed, since unset and empty look
            // alike in the saved text. The text is copied because a later setenv may invalidate
            // the pointer from getenv.
            mSaved.push_back({name, value ? value : "", value != nullptr});
        }
        char pattern[] = "/tmp/tivor-home-XXXXXX";
        // A failure here leaves SetUp before HOME is changed.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mHome = pattern;
        ::setenv("HOME", mHome.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CACHE_HOME");
    }
    void TearDown() override {
        // A variable that did not exist is removed again and not set to an empty text, which
        // programs may treat differently.
        for (auto& saved : mSaved) {
            if (saved.set)
                ::setenv(saved.name.c_str(), saved.value.c_str(), 1);
            else
                ::unsetenv(saved.name.c_str());
        }
        std::system(("rm -rf '" + mHome + "'").c_str());
    }
    // Writes the whole file anew, so one case leaves no lines for the next. With -p, mkdir accepts
    // a folder that is already there.
    void UserDirs(const std::string& folder, const std::string& text) {
        std::system(("mkdir -p '" + folder + "'").c_str());
        std::ofstream(folder + "/user-dirs.dirs") << text;
    }

    struct Saved {
        std::string name, value;
        bool set;
    };
    std::vector<Saved> mSaved;
    std::string mHome;
};
} // namespace

TEST_F(FolderTest, ProfileAndLocalApplicationData) {
    EXPECT_EQ(Narrow(UserProfileFolder()), mHome);
    EXPECT_EQ(Narrow(LocalAppDataFolder()), mHome + "/.local/share");
    ::setenv("XDG_DATA_HOME", "/srv/data/", 1);
    // The closing slash of the variable is dropped, so that joining a name later does not give a
    // double slash.
    EXPECT_EQ(Narrow(LocalAppDataFolder()), "/srv/data");
    ::setenv("XDG_DATA_HOME", "relative/data", 1); // not absolute: ignored, as XDG says
    EXPECT_EQ(Narrow(LocalAppDataFolder()), mHome + "/.local/share");
}

TEST_F(FolderTest, ApplicationFoldersFollowTheXdgRulesAndCarryTheApplicationsName) {
    // An empty name brings back the built-in one. This is done first because the name is kept for
    // the whole process and may come from an earlier test.
    SetApplicationFolderName(u"");
    EXPECT_EQ(Narrow(ApplicationFolderName()), "tivor") << "the built-in brand until the script names one";
    SetApplicationFolderName(u"Acme Online");
    EXPECT_EQ(Narrow(AppDataFolder()), mHome + "/.local/share/Acme Online");
    EXPECT_EQ(Narrow(AppConfigFolder()), mHome + "/.config/Acme Online");
    EXPECT_EQ(Narrow(AppCacheFolder()), mHome + "/.cache/Acme Online");
    EXPECT_EQ(Narrow(RegistryFolder()), mHome + "/.config/Acme Online/registry");
    ::setenv("XDG_DATA_HOME", "/srv/d", 1);
    ::setenv("XDG_CONFIG_HOME", "/srv/c/", 1);
    ::setenv("XDG_CACHE_HOME", "/srv/k", 1);
    EXPECT_EQ(Narrow(AppDataFolder()), "/srv/d/Acme Online");
    // rfind with position 0 can match at the start only, so this asks whether the path begins with
    // the variable's folder.
    EXPECT_EQ(Narrow(AppConfigFolder()).rfind("/srv/c/", 0), 0u);
    EXPECT_EQ(Narrow(AppCacheFolder()), "/srv/k/Acme Online");
    ::setenv("XDG_CACHE_HOME", "cache", 1); // not absolute: ignored
    EXPECT_EQ(Narrow(AppCacheFolder()), mHome + "/.cache/Acme Online");
    // A name that cannot be one folder never reaches outside the base folder.
    for (const char16_t* unusable : {u".", u"..", u"../x", u"a/b", u"a\\b", u"tab\tname"}) {
        SetApplicationFolderName(unusable);
        // A rejected name falls back to the built-in one and does not keep the name set before it.
        EXPECT_EQ(Narrow(ApplicationFolderName()), "tivor") << Narrow(unusable);
    }
    // TearDown restores the environment but not this name, so the test has to reset it.
    SetApplicationFolderName(u"");
}

TEST_F(FolderTest, DesktopFollowsTheUserDirsFile) {
    EXPECT_EQ(Narrow(DesktopFolder()), mHome + "/Desktop");
    // The value may start with $HOME or be absolute; a relative one falls back to the Desktop
    // folder. "$HOMEWORK" must not be read as $HOME followed by WORK. "$HOME/" gives the home
    // folder without its slash, a backslash keeps a quote inside the value, and of two entries the
    // last one counts.
    struct {
        const char* text;
        std::string expected;
    } cases[] = {
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         mHome + "/Schreibtisch"},
        {"XDG_DESKTOP_DIR=\"/data/desk\"\n", "/data/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", mHome},
        {"XDG_DESKTOP_DIR = \"$HOMEWORK/x\"\n", mHome + "/Desktop"},
        {"XDG_DESKTOP_DIR=\"relative\"\n", mHome + "/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/My\\\"Desk\"\n", mHome + "/My\"Desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/first\"\nXDG_DESKTOP_DIR=\"$HOME/second\"\n", mHome + "/second"},
    };
    for (auto& c : cases) {
        UserDirs(mHome + "/.config", c.text);
        EXPECT_EQ(Narrow(DesktopFolder()), c.expected) << c.text;
    }
    // XDG_CONFIG_HOME moves the file.
    UserDirs(mHome + "/alt", "XDG_DESKTOP_DIR=\"$HOME/AltDesk\"\n");
    ::setenv("XDG_CONFIG_HOME", (mHome + "/alt").c_str(), 1);
    // Only the place of the file moves: $HOME inside it still stands for the scratch home.
    EXPECT_EQ(Narrow(DesktopFolder()), mHome + "/AltDesk");
    EXPECT_FALSE(DirectoryExists((u"" + UserProfileFolder() + u"/AltDesk").Str())) << "nothing is created";
}

// Numbers travel as text of fixed width, so 255 is stored as 000000ff and read back as
// hexadecimal.
TEST(Environment, NumbersAreEightLowerCaseHexDigits) {
    struct {
        _dword value;
        const char* text;
    } cases[] = {{255, "000000ff"}, {1, "00000001"}, {0, "00000000"}, {0xDEADBEEF, "deadbeef"}};
    for (auto& c : cases) {
        ASSERT_TRUE(SetEnvironmentNumber(u"TIVOR_TEST_NUMBER", c.value));
        EXPECT_STREQ(std::getenv("TIVOR_TEST_NUMBER"), c.text);
        // Starts with a value that is in none of the cases, so a read that reports success without
        // storing anything is noticed.
        _dword value = 12345;
        ASSERT_TRUE(GetEnvironmentNumber(u"TIVOR_TEST_NUMBER", value));
        EXPECT_EQ(value, c.value);
    }
    ::unsetenv("TIVOR_TEST_NUMBER");
    // On failure the caller's variable keeps its value, so a default can be set before the call.
    _dword untouched = 42;
    EXPECT_FALSE(GetEnvironmentNumber(u"TIVOR_TEST_NUMBER", untouched));
    EXPECT_EQ(untouched, 42u);
}

TEST(Environment, TextsRoundTripAndBadNamesFail) {
    // The text is stored as UTF-8: the accented letter takes two bytes and the Chinese character
    // three.
    ASSERT_TRUE(SetEnvironmentText(u"TIVOR_TEST_TEXT", u"caf\u00e9 \u6587"));
    EXPECT_STREQ(std::getenv("TIVOR_TEST_TEXT"), "caf\xc3\xa9 \xe6\x96\x87");
    String text;
    ASSERT_TRUE(GetEnvironmentText(u"TIVOR_TEST_TEXT", text));
    EXPECT_EQ(text, String(u"caf\u00e9 \u6587"));
    // Child processes inherit it.
    EXPECT_EQ(std::system("test \"$TIVOR_TEST_TEXT\" = \"caf\xc3\xa9 \xe6\x96\x87\""), 0);

    EXPECT_FALSE(SetEnvironmentText(u"", u"x"));
    // The environment keeps entries as NAME=value, so an equals sign in a name could not be told
    // from the separator.
    EXPECT_FALSE(SetEnvironmentText(u"A=B", u"x"));
    EXPECT_FALSE(GetEnvironmentText(u"", text));
    EXPECT_FALSE(GetEnvironmentText(u"TIVOR_TEST_NEVER_SET", text));
    ::unsetenv("TIVOR_TEST_TEXT");
}

TEST(Clock, ElapsedMilliseconds) {
    _qword now = PerformanceCounter();
    EXPECT_EQ(ElapsedMilliseconds(now, now), 0.0f);
    // As many counts as the frequency make one second, so the result is 1000 ms, and a quarter of
    // them gives 250.
    EXPECT_FLOAT_EQ(ElapsedMilliseconds(now, now + PerformanceFrequency()), 1000.0f);
    EXPECT_FLOAT_EQ(ElapsedMilliseconds(now, now + PerformanceFrequency() / 4), 250.0f);
    EXPECT_GE(PerformanceCounter(), now);
    EXPECT_GT(PerformanceFrequency(), 0u);
}

TEST(Ids, ProcessThreadAndMainThread) {
    EXPECT_EQ(ProcessId(), _dword(::getpid()));
    _dword mine = ThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(ThreadId(), mine);
    RegisterMainThread();
    EXPECT_TRUE(IsMainThread());
    _dword other = 0;
    // Starts as true, so the check below fails unless the worker really stored false.
    bool otherIsMain = true;
    std::thread worker([&] {
        other = ThreadId();
        otherIsMain = IsMainThread();
    });
    // The join has to come before the reads: it guarantees that what the worker wrote is visible
    // here.
    worker.join();
    EXPECT_NE(other, mine);
    EXPECT_FALSE(otherIsMain);
    // The last thread to register counts as the main one, even a short-lived worker, and the
    // earlier one loses the role.
    std::thread takeOver([] { RegisterMainThread(); });
    takeOver.join();
    EXPECT_FALSE(IsMainThread());
    // Takes the role back, since the registration outlasts this test.
    RegisterMainThread();
}

namespace {
std::u16string gCaption, gText;
// Returns the type and adds 1000 when an owner is given, so one number shows that both arguments
// arrived. The texts are copied because the pointers need not stay valid after the call.
int Answer(StringPtr caption, StringPtr text, _dword type, void* owner) {
    gCaption = caption.Str();
    gText = text.Str();
    return int(type) + (owner ? 1000 : 0);
}
} // namespace

TEST(MessageBox, UsesTheInstalledHandlerElseTheDefaultButton) {
    // With no handler installed the default button is the answer. Adding 0x100 to the type moves
    // the default to the second button and 0x200 to the third: 0x4 answers 6 but 0x104 answers 7,
    // and 0x3 answers 6 but 0x203 answers 2.
    struct {
        _dword type;
        int answer;
    } defaults[] = {{0x0, 1}, {0x1, 1}, {0x101, 2}, {0x4, 6}, {0x104, 7}, {0x3, 6}, {0x203, 2}, {0x2, 3}, {0x5, 4}};
    for (auto& d : defaults)
        EXPECT_EQ(ShowMessage(u"Caption", u"Text", d.type), d.answer) << d.type;

    MessageBoxHandler previous = SetMessageBoxHandler(Answer);
    int owner = 0;
    EXPECT_EQ(ShowMessage(u"Title", u"Body", 0x24, &owner), 0x24 + 1000);
    EXPECT_EQ(gCaption, u"Title");
    EXPECT_EQ(gText, u"Body");
    // Setting a handler returns the one it replaces, so this line both restores the old handler
    // and proves that Answer was installed.
    EXPECT_EQ(SetMessageBoxHandler(previous), Answer);
}
