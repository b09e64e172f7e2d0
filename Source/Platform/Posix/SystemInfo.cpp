/*
 * Answers questions about the machine and the process: hardware address, user folders,
 * environment, clock and thread ids, and shows message boxes. The address lookup goes from host
 * name to IPv4 address to the adapter that holds it. The folder functions take an absolute path
 * from the environment or the user's settings where there is one, else build on the home folder,
 * and return an empty string when neither is known. Two pieces of shared state are set from
 * outside: the main thread's id and the message box handler, without which ShowMessage writes to
 * stderr.
 */
#include "Platform/SystemInfo.h"

#include "Common/StringEncoding.h"
#include "Common/StringFormatter.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include <atomic>

namespace Tivor {

// ---- network hardware address ----

static String HardwareText(const _byte* bytes) {
    return Format(u"%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
}

// Addresses are compared as stored, without converting from network byte order. Zero marks an
// adapter without an address and never matches; the first wired adapter with the address wins.
String MatchAdapterAddress(const NetworkAdapter* adapters, _dword number, _dword hostAddress) {
    for (_dword i = 0; i < number; ++i) {
        if (adapters[i].ethernet && adapters[i].firstAddress != 0 && adapters[i].firstAddress == hostAddress)
            return HardwareText(adapters[i].hardware);
    }
    return String();
}

static bool PathExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Wired Ethernet: ARP hardware type 1 and no wireless extension in sysfs.
static bool IsWiredEthernet(const char* name, int socketHandle, _byte* hardware) {
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    // A name that fills ifr_name leaves no room for the terminator strcpy adds.
    if (std::strlen(name) >= sizeof request.ifr_name)
        return false;
    std::strcpy(request.ifr_name, name);
    if (::ioctl(socketHandle, SIOCGIFHWADDR, &request) != 0)
        return false;
    if (request.ifr_hwaddr.sa_family != ARPHRD_ETHER)
        return false;
    // The bytes are copied before the wireless test, so hardware is filled for wireless adapters
    // too; only the result tells them apart.
    std::memcpy(hardware, request.ifr_hwaddr.sa_data, 6);
    std::string base = std::string("/sys/class/net/") + name;
    return !PathExists(base + "/wireless") && !PathExists(base + "/phy80211");
}

String MacAddress() {
    char host[1024];
    if (::gethostname(host, sizeof host) != 0)
        return String();
    // gethostname may leave a shortened name without a terminator.
    host[sizeof host - 1] = 0;

    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    struct addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return String();
    // Copied out before freeaddrinfo releases the list it lies in. Only the first result is used.
    _dword hostAddress = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return AdapterAddressFor(hostAddress);
}

String AdapterAddressFor(_dword hostAddress) {
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return String();
    // The socket serves only as a handle for the ioctl. Without it no adapter counts as Ethernet
    // and the result is empty.
    int socketHandle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::vector<NetworkAdapter> adapters;
    std::vector<std::string> names;
    for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_name == nullptr)
            continue;
        // Only an adapter's first IPv4 address counts.
        bool seen = false;
        for (auto& name : names)
            seen = seen || name == entry->ifa_name;
        if (seen)
            continue;
        names.push_back(entry->ifa_name);
        NetworkAdapter adapter;
        adapter.firstAddress = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        adapter.ethernet = socketHandle >= 0 && IsWiredEthernet(entry->ifa_name, socketHandle, adapter.hardware);
        adapters.push_back(adapter);
    }
    if (socketHandle >= 0)
        ::close(socketHandle);
    ::freeifaddrs(list);
    return MatchAdapterAddress(adapters.data(), _dword(adapters.size()), hostAddress);
}

// ---- special folders ----

static std::string HomeDirectory() {
    // The user database is asked only when HOME is missing or not absolute.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    struct passwd* entry = ::getpwuid(::getuid());
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return std::string();
}

static String FolderText(std::string path) {
    // The size test keeps the root folder: / stays /, while /home/u// becomes /home/u.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return AnsiToString(path.c_str(), int(path.size()));
}

String UserProfileFolder() { return FolderText(HomeDirectory()); }

// The desktop entry of user-dirs.dirs: XDG_DESKTOP_DIR="$HOME/..." or an absolute path.
static std::string ConfiguredDesktop(const std::string& home) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string config = (configHome != nullptr && configHome[0] == '/') ? std::string(configHome) : home + "/.config";
    FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "r");
    if (file == nullptr)
        return std::string();
    std::string result;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        // Only the first 15 characters are compared; a longer name such as XDG_DESKTOP_DIRS fails
        // at the '=' test below.
        if (std::strncmp(p, "XDG_DESKTOP_DIR", 15) != 0)
            continue;
        p += 15;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p++ != '=')
            continue;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p++ != '"')
            continue;
        std::string value;
        for (; *p != 0 && *p != '"'; ++p) {
            // A backslash makes the next character literal, so an escaped quote does not end the
            // value.
            if (*p == '\\' && p[1] != 0)
                ++p;
            value += *p;
        }
        if (*p != '"')
            continue;
        // With the home /home/u, $HOME/Desk gives /home/u/Desk. The test of the sixth character
        // keeps $HOMEX/Desk from matching, and a relative value leaves result as it was.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
            result = home + value.substr(5);
        else if (!value.empty() && value[0] == '/')
            result = value;
        // Later lines win, as in the XDG tools.
    }
    std::fclose(file);
    return result;
}

String DesktopFolder() {
    std::string home = HomeDirectory();
    if (home.empty())
        return String();
    std::string desktop = ConfiguredDesktop(home);
    // Without an entry the XDG tools fall back to ~/Desktop; an entry of "$HOME/" (the desktop
    // switched off) names the home folder itself, as xdg-user-dir prints it.
    if (desktop.empty())
        desktop = home + "/Desktop";
    return FolderText(desktop);
}

// An XDG base folder: the variable when it holds an absolute path (the rules ignore a relative
// one), else the given folder under the home folder.
static String BaseFolder(const char* variable, const char* belowHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
        return FolderText(value);
    std::string home = HomeDirectory();
    if (home.empty())
        return String();
    return FolderText(home + belowHome);
}

String LocalAppDataFolder() { return BaseFolder("XDG_DATA_HOME", "/.local/share"); }

String LocalCacheFolder() { return BaseFolder("XDG_CACHE_HOME", "/.cache"); }

// ---- environment ----

static bool ValidVariableName(const std::string& name) {
    return !name.empty() && name.find('=') == std::string::npos;
}

// Replaces an existing value. The change holds for the whole process and reaches children started
// later, since Spawn passes environ on.
bool SetEnvironmentText(StringPtr name, StringPtr text) {
    std::string narrowName = StringToAnsi(name);
    if (!ValidVariableName(narrowName))
        return false;
    return ::setenv(narrowName.c_str(), StringToAnsi(text).c_str(), 1) == 0;
}

bool SetEnvironmentNumber(StringPtr name, _dword value) { return SetEnvironmentText(name, HexText(value)); }

bool GetEnvironmentText(StringPtr name, String& text) {
    std::string narrowName = StringToAnsi(name);
    if (!ValidVariableName(narrowName))
        return false;
    const char* value = std::getenv(narrowName.c_str());
    if (value == nullptr)
        return false;
    text = AnsiToString(value);
    return true;
}

bool GetEnvironmentNumber(StringPtr name, _dword& value) {
    String text;
    if (!GetEnvironmentText(name, text))
        return false;
    value = ParseHex(text);
    return true;
}

// ---- clock and ids ----

_qword PerformanceCounter() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds, to match the fixed frequency below: 2 s and 5 ns give 2000000005. The monotonic
    // clock does not jump when the system time is set.
    return _qword(now.tv_sec) * 1000000000ull + _qword(now.tv_nsec);
}

_qword PerformanceFrequency() { return 1000000000ull; }

float ElapsedMilliseconds(_qword start, _qword end) {
    _qword frequency = PerformanceFrequency();
    if (frequency == 0)
        return 0.0f;
    // The signed difference lets an end before the start give a negative time. 1500000 ticks give
    // 1.5 ms; the division is done in double because float holds only about 7 digits.
    return float(double(int64_t(end - start)) / double(frequency) * 1000.0);
}

_dword ProcessId() { return _dword(::getpid()); }

_dword ThreadId() {
    // Cached per thread, so the system call runs once in each thread that asks.
    static thread_local _dword id = _dword(::syscall(SYS_gettid));
    return id;
}

static std::atomic<_dword> gMainThread{0};

// Must run on the main thread, as it stores the caller's id. Until then IsMainThread is false on
// every thread.
void RegisterMainThread() { gMainThread.store(ThreadId(), std::memory_order_relaxed); }

bool IsMainThread() {
    _dword main = gMainThread.load(std::memory_order_relaxed);
    return main != 0 && main == ThreadId();
}

void Sleep(_dword milliseconds) {
    struct timespec wait;
    wait.tv_sec = time_t(milliseconds / 1000);
    wait.tv_nsec = long(milliseconds % 1000) * 1000000L;
    // An interrupted nanosleep puts the time left into wait, so the retry sleeps only for the
    // rest. 1500 ms starts as 1 s and 500000000 ns.
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// ---- message box ----

static MessageBoxHandler gMessageBoxHandler = nullptr;

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler previous = gMessageBoxHandler;
    gMessageBoxHandler = handler;
    return previous;
}

// The buttons of each MB_ button set, as Win32 ids, in their order in the box.
static int DefaultButton(_dword type) {
    static const int buttons[][3] = {
        {1, 0, 0},   // OK
        {1, 2, 0},   // OK, Cancel
        {3, 4, 5},   // Abort, Retry, Ignore
        {6, 7, 2},   // Yes, No, Cancel
        {6, 7, 0},   // Yes, No
        {4, 2, 0},   // Retry, Cancel
        {2, 10, 11}, // Cancel, Try Again, Continue
    };
    // The low four bits choose the set and bits 8 to 11 the default button. 0x104 is set 4 with
    // index 1, so 7 (No); 0x204 asks for a third button that this set lacks and falls back to 6
    // (Yes). An unknown set counts as OK.
    _dword set = type & 0xF;
    if (set >= sizeof buttons / sizeof buttons[0])
        set = 0;
    _dword index = (type >> 8) & 0xF;
    if (index > 2 || buttons[set][index] == 0)
        index = 0;
    return buttons[set][index];
}

int ShowMessage(StringPtr caption, StringPtr text, _dword type, void* owner) {
    if (gMessageBoxHandler != nullptr)
        return gMessageBoxHandler(caption, text, type, owner);
    std::fprintf(stderr, "%s: %s\n", StringToAnsi(caption).c_str(), StringToAnsi(text).c_str());
    return DefaultButton(type);
}

// Has to be called right after the failing call, before another one changes errno.
int LastSystemError() { return errno; }

String SystemErrorText(int code) {
    char text[256];
    // The GNU form returns the text, which may or may not be the buffer.
    const char* words = strerror_r(code, text, sizeof text);
    return AnsiToString(words != nullptr ? words : "");
}

} // namespace Tivor
