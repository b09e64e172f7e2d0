// The Debian package, made by cpack from the built programs and unpacked into a scratch folder:
// its files, its declared needs, its desktop entry and metainfo, and the unpacked programs running.
#include "unit/launcher/LauncherTestSupport.h"

#include <cstdio>
#include <map>
#include <set>

using namespace TivorTest;

namespace {

struct Shell {
    int status = -1;
    std::string out;
};

Shell RunShell(const std::string& command) {
    Shell result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, got);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool Have(const char* program) { return RunShell(std::string("command -v ") + program).status == 0; }

// One package for every test: cpack on the existing build, unpacked with dpkg-deb.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* cpack = std::getenv("TIVOR_CPACK");
        const char* config = std::getenv("TIVOR_CPACK_CONFIG");
        if (cpack == nullptr || config == nullptr || !fs::exists(config)) {
            sProblem = "TIVOR_CPACK and TIVOR_CPACK_CONFIG are not set";
            return;
        }
        char pattern[] = "/tmp/tivor-package-test-XXXXXX";
        sScratch = ::mkdtemp(pattern);
        Shell made = RunShell(Quoted(cpack) + " --config " + Quoted(config) + " -B " + Quoted(sScratch.string()));
        for (auto& entry : fs::directory_iterator(sScratch))
            if (entry.path().extension() == ".deb")
                sDeb = entry.path();
        if (made.status != 0 || sDeb.empty()) {
            sProblem = "cpack failed:\n" + made.out;
            return;
        }
        sRoot = sScratch / "root";
        Shell unpacked = RunShell("dpkg-deb -x " + Quoted(sDeb.string()) + " " + Quoted(sRoot.string()));
        if (unpacked.status != 0)
            sProblem = "dpkg-deb -x failed:\n" + unpacked.out;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (!sScratch.empty())
            fs::remove_all(sScratch, ignored);
    }
    void SetUp() override { ASSERT_TRUE(sProblem.empty()) << sProblem; }

    static std::string Field(const std::string& name) {
        Shell field = RunShell("dpkg-deb -f " + Quoted(sDeb.string()) + " " + name);
        std::string text = field.out;
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    static std::set<std::string> Depends() {
        std::set<std::string> names;
        std::string list = Field("Depends") + ",";
        for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1) {
            std::string item = list.substr(at, comma - at);
            item = item.substr(item.find_first_not_of(' '));
            names.insert(item.substr(0, item.find_first_of(" (")));
        }
        return names;
    }

    static inline fs::path sScratch, sDeb, sRoot;
    static inline std::string sProblem;
};

} // namespace

TEST_F(Package, CarriesTheProgramsTheDesktopEntryTheIconAndTheMetainfo) {
    for (const char* program : {"usr/bin/tivor-launcher", "usr/bin/tivor-tool"}) {
        fs::path path = sRoot / program;
        ASSERT_TRUE(fs::exists(path)) << program;
        EXPECT_NE(fs::status(path).permissions() & fs::perms::others_exec, fs::perms::none) << program;
    }
    std::string entry = ReadText(sRoot / "usr/share/applications/org.tivor.launcher.desktop");
    EXPECT_NE(entry.find("\nExec=tivor-launcher\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=tivor-launcher\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::exists(sRoot / "usr/share/metainfo/org.tivor.launcher.metainfo.xml"));
    EXPECT_EQ(ReadText(sRoot / "usr/share/metainfo/org.tivor.launcher.metainfo.xml").find('@'), std::string::npos)
        << "every placeholder is filled";

    // The icon is the program's own, in the theme folder of its size.
    const char* resources = std::getenv("TIVOR_RESOURCES");
    ASSERT_NE(resources, nullptr);
    std::string icon = ReadText(fs::path(resources) / "icon101.png");
    ASSERT_GE(icon.size(), 24u);
    auto word = [&](size_t at) {
        return (unsigned(Tivor::_byte(icon[at])) << 24) | (unsigned(Tivor::_byte(icon[at + 1])) << 16) |
               (unsigned(Tivor::_byte(icon[at + 2])) << 8) | unsigned(Tivor::_byte(icon[at + 3]));
    };
    fs::path themed = sRoot / "usr/share/icons/hicolor" /
                      (std::to_string(word(16)) + "x" + std::to_string(word(20))) / "apps/tivor-launcher.png";
    ASSERT_TRUE(fs::exists(themed)) << themed;
    EXPECT_TRUE(ReadText(themed) == icon);
    EXPECT_EQ(Field("Package"), "tivor-launcher");
}

TEST_F(Package, DeclaresWhatThePlayerNeedsAndEveryLinkedLibrary) {
    std::set<std::string> depends = Depends();
    for (const char* need : {"libwebkit2gtk-4.1-0", "libcurl4", "libluajit-5.1-2", "libayatana-appindicator3-1",
                             "xdg-utils", "pkexec", "fonts-wqy-zenhei"})
        EXPECT_EQ(depends.count(need), 1u) << need << " in " << Field("Depends");

    // Each library the unpacked programs link comes from a declared package.
    if (!Have("readelf") || RunShell("dpkg -S libc.so.6").status != 0)
        GTEST_SKIP() << "readelf or the dpkg database is missing";
    for (const char* program : {"usr/bin/tivor-launcher", "usr/bin/tivor-tool"}) {
        Shell needed = RunShell("readelf -d " + Quoted((sRoot / program).string()) +
                                " | sed -n 's/.*Shared library: \\[\\(.*\\)\\]/\\1/p'");
        ASSERT_EQ(needed.status, 0) << needed.out;
        std::string libraries;
        for (size_t at = 0, end; (end = needed.out.find('\n', at)) != std::string::npos; at = end + 1)
            libraries += " " + Quoted("*/" + needed.out.substr(at, end - at));
        ASSERT_FALSE(libraries.empty()) << program;
        // "owner[:arch][, owner...]: path" lines; a library of several architectures has several.
        Shell owners = RunShell("dpkg -S" + libraries);
        std::map<std::string, std::set<std::string>> ownersOf;
        for (size_t at = 0, end; (end = owners.out.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = owners.out.substr(at, end - at);
            size_t colon = line.find(": ");
            if (colon == std::string::npos || line.rfind("diversion", 0) == 0)
                continue;
            std::string library = line.substr(line.rfind('/') + 1);
            std::string list = line.substr(0, colon) + ", ";
            for (size_t from = 0, comma; (comma = list.find(", ", from)) != std::string::npos; from = comma + 2) {
                std::string owner = list.substr(from, comma - from);
                ownersOf[library].insert(owner.substr(0, owner.find(':')));
            }
        }
        for (const auto& [library, candidates] : ownersOf) {
            bool declared = false;
            std::string names;
            for (const std::string& owner : candidates) {
                declared = declared || depends.count(owner) == 1;
                names += owner + " ";
            }
            EXPECT_TRUE(declared) << program << " links " << library << " of " << names;
        }
    }
}

TEST_F(Package, DesktopEntryAndMetainfoPassTheirValidators) {
    bool any = false;
    if (Have("desktop-file-validate")) {
        any = true;
        Shell checked = RunShell("desktop-file-validate " +
                                 Quoted((sRoot / "usr/share/applications/org.tivor.launcher.desktop").string()));
        EXPECT_EQ(checked.status, 0) << checked.out;
        EXPECT_EQ(checked.out, "");
    }
    if (Have("appstreamcli")) {
        any = true;
        Shell checked = RunShell("appstreamcli validate --no-net " +
                                 Quoted((sRoot / "usr/share/metainfo/org.tivor.launcher.metainfo.xml").string()));
        EXPECT_EQ(checked.status, 0) << checked.out;
    }
    if (!any)
        GTEST_SKIP() << "neither desktop-file-validate nor appstreamcli is installed";
}

TEST_F(Package, TheUnpackedLauncherStartsHeadlessAndTheToolAnswers) {
    Sandbox box;
    fs::path launcher = sRoot / "usr/bin/tivor-launcher";
    // The embedded script ends at once on /regserver, with exit code 1.
    Child registration = Launch(launcher, {"/regserver"}, box, box.run);
    int code = registration.Wait(30);
    if (code < 0)
        registration.Stop();
    EXPECT_EQ(code, 1) << ReadText(registration.errors);

    // An ordinary start shows the start window, and a close request ends it with 0.
    Child child = Launch(launcher, {}, box, box.run);
    bool shown = false;
    for (int i = 0; i < 30 * 10 && !shown; ++i) {
        std::string log = ReadText(child.errors);
        shown = log.find("[MC] Show frame window") != std::string::npos ||
                log.find("[MC] Show web window") != std::string::npos;
        if (!shown)
            usleep(100000);
    }
    EXPECT_TRUE(shown) << ReadText(child.errors);
    EXPECT_EQ(child.Stop(), 0) << ReadText(child.errors);

    Shell help = RunShell(Quoted((sRoot / "usr/bin/tivor-tool").string()) + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("script-reference"), std::string::npos) << help.out;
    Shell reference = RunShell(Quoted((sRoot / "usr/bin/tivor-tool").string()) + " script-reference");
    EXPECT_EQ(reference.status, 0);
    EXPECT_EQ(reference.out.rfind("# Script object reference\n", 0), 0u) << reference.out.substr(0, 200);
}
