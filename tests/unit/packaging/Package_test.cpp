// The Debian package, made by cpack from the built programs and unpacked into a scratch folder:
// its files (every one named by the brand, so two brands install side by side), its declared needs,
// its desktop entry and metainfo, lintian's verdict, and the programs running, unpacked and
// installed with apt-get.
#include "unit/launcher/LauncherTestSupport.h"

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <set>
#include <sys/file.h>

using namespace TivorTest;

namespace {

// A status of -1 means that the command could not be started or did not exit by itself, for
// example because a signal ended it.
struct Shell {
    int status = -1;
    std::string out;
};

// Runs the command through the shell and gathers its output and errors as one text. In a pipeline
// both the status and the added redirection belong to the last command.
Shell RunShell(const std::string& command) {
    Shell result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    // The pipe is read to its end before pclose, since a command with much to say would otherwise
    // block or be cut off. Appending by length keeps zero bytes too.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, got);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// is written as close, escaped quote, reopen: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The name goes into the command unquoted, so pass plain program names only.
bool Have(const char* program) { return RunShell(std::string("command -v ") + program).status == 0; }

// A variable that is set but empty counts as unset.
std::string Env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? value : fallback;
}
// The names the brand gives.
const std::string cBrand = Env("TIVOR_BRAND", "tivor");
// Constants of one file are initialised from top to bottom, so these must stay below cBrand. The
// brand "tivor" gives tivor-launcher, tivor-tool and org.tivor.launcher.
const std::string cLauncher = cBrand + "-launcher", cTool = cBrand + "-tool";
const std::string cAppId = "org." + cBrand + ".launcher";

// Width and height of a PNG file; 0 when it is none.
std::pair<unsigned, unsigned> PngSize(const std::string& png) {
    // The sizes end at byte 24: 8 bytes of signature, 4 of chunk length, 4 of chunk type, then 4
    // each for width and height. The comparison starts at 1 because the signature's first byte is
    // not a letter.
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0)
        return {0, 0};
    // PNG numbers have the highest byte first, so 256 is stored as 0, 0, 1, 0. The cast to _byte
    // comes before the widening so that a byte of 128 or more, as in a width of 128, is not taken
    // as negative.
    auto word = [&](size_t at) {
        return (unsigned(Tivor::_byte(png[at])) << 24) | (unsigned(Tivor::_byte(png[at + 1])) << 16) |
               (unsigned(Tivor::_byte(png[at + 2])) << 8) | unsigned(Tivor::_byte(png[at + 3]));
    };
    return {word(16), word(20)};
}

// One package for every test: cpack on the existing build, unpacked with dpkg-deb.
class Package : public ::testing::Test {
protected:
    // Runs once for the suite, as building the package is slow. Trouble is noted in sProblem
    // instead of asserted here, and SetUp then fails each test with that text.
    static void SetUpTestSuite() {
        const char* cpack = std::getenv("TIVOR_CPACK");
        const char* config = std::getenv("TIVOR_CPACK_CONFIG");
        if (cpack == nullptr || config == nullptr || !fs::exists(config)) {
            sProblem = "TIVOR_CPACK and TIVOR_CPACK_CONFIG are not set";
            return;
        }
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tivor-package-test-XXXXXX";
        sScratch = ::mkdtemp(pattern);
        // -B sends the package into the scratch folder, so the search below finds only what this
        // run made.
        Shell made = RunShell(Quoted(cpack) + " --config " + Quoted(config) + " -B " + Quoted(sScratch.string()));
        for (auto& entry : fs::directory_iterator(sScratch))
            if (entry.path().extension() == ".deb")
                sDeb = entry.path();
        // Both are checked: cpack must succeed and must also have left a .deb behind.
        if (made.status != 0 || sDeb.empty()) {
            sProblem = "cpack failed:\n" + made.out;
            return;
        }
        // Lies inside the scratch folder, so removing that one takes the unpacked tree along.
        sRoot = sScratch / "root";
        Shell unpacked = RunShell("dpkg-deb -x " + Quoted(sDeb.string()) + " " + Quoted(sRoot.string()));
        if (unpacked.status != 0)
            sProblem = "dpkg-deb -x failed:\n" + unpacked.out;
    }
    static void TearDownTestSuite() {
        // With an error code remove_all does not throw, so a leftover file cannot upset the end of
        // the suite. The path is empty when the set-up gave up before making the folder.
        std::error_code ignored;
        if (!sScratch.empty())
            fs::remove_all(sScratch, ignored);
    }
    void SetUp() override { ASSERT_TRUE(sProblem.empty()) << sProblem; }

    // Reads one control field of the package. Only the newlines at the end are cut; those inside
    // stay, which the check of the Description lines relies on.
    static std::string Field(const std::string& name) {
        Shell field = RunShell("dpkg-deb -f " + Quoted(sDeb.string()) + " " + name);
        std::string text = field.out;
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    // Package names alone, without versions: "libc6 (>= 2.36), xdg-utils" gives libc6 and
    // xdg-utils. Of alternatives such as "a | b" only the first is kept, because the name ends at
    // the first space or bracket.
    static std::set<std::string> Depends() {
        std::set<std::string> names;
        // The added comma lets the last item end like the others, so the loop needs no special
        // case for it.
        std::string list = Field("Depends") + ",";
        for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1) {
            std::string item = list.substr(at, comma - at);
            item = item.substr(item.find_first_not_of(' '));
            names.insert(item.substr(0, item.find_first_of(" (")));
        }
        return names;
    }

    // Shared by the whole suite: filled once in SetUpTestSuite and only read by the tests.
    static inline fs::path sScratch, sDeb, sRoot;
    static inline std::string sProblem;
};

} // namespace

TEST_F(Package, CarriesTheProgramsTheDesktopEntryTheIconsAndTheMetainfo) {
    for (const std::string& program : {cLauncher, cTool}) {
        fs::path path = sRoot / "usr/bin" / program;
        ASSERT_TRUE(fs::exists(path)) << program;
        // The bit for other users counts, because the installed files belong to root and players
        // run them under their own account.
        EXPECT_NE(fs::status(path).permissions() & fs::perms::others_exec, fs::perms::none) << program;
        EXPECT_TRUE(fs::exists(sRoot / "usr/share/man/man1" / (program + ".1.gz"))) << program << "'s manual page";
    }
    std::string entry = ReadText(sRoot / "usr/share/applications" / (cAppId + ".desktop"));
    // The newlines on both sides make this a whole-line match: a TryExec= line or a longer program
    // name does not pass.
    EXPECT_NE(entry.find("\nExec=" + cLauncher + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=" + cLauncher + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nStartupWMClass=" + cLauncher + "\n"), std::string::npos) << entry;
    fs::path metainfo = sRoot / "usr/share/metainfo" / (cAppId + ".metainfo.xml");
    EXPECT_NE(ReadText(metainfo).find("<id>" + cAppId + "</id>"), std::string::npos);
    EXPECT_EQ(ReadText(metainfo).find('@'), std::string::npos) << "every placeholder is filled";

    // The program's icon at every size the hicolor theme lists for applications, each of its size.
    for (unsigned size : {16u, 24u, 32u, 48u, 64u, 128u, 256u}) {
        std::string folder = std::to_string(size) + "x" + std::to_string(size);
        fs::path icon = sRoot / "usr/share/icons/hicolor" / folder / "apps" / (cLauncher + ".png");
        // PngSize gives 0 by 0 for anything that is no PNG, so a damaged icon fails here as well
        // as one of the wrong size.
        EXPECT_EQ(PngSize(ReadText(icon)), std::make_pair(size, size)) << icon;
    }
    // The loop above finds missing sizes; this one finds folders beyond those seven.
    for (auto& entry : fs::directory_iterator(sRoot / "usr/share/icons/hicolor")) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "16x16" || name == "24x24" || name == "32x32" || name == "48x48" || name == "64x64" ||
                    name == "128x128" || name == "256x256")
            << "a folder hicolor does not list: " << name;
    }

    // The documents Debian asks for: a machine-readable copyright file and the changelog.
    fs::path doc = sRoot / "usr/share/doc" / Field("Package");
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins with"
    // and the rest of the text is not searched.
    EXPECT_EQ(ReadText(doc / "copyright").rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    Shell changelog = RunShell("gzip -dc " + Quoted((doc / "changelog.gz").string()));
    EXPECT_EQ(changelog.status, 0) << changelog.out;
    // A Debian changelog opens with its newest entry as "name (version) ", so this ties the entry
    // to the version in the control data.
    EXPECT_EQ(changelog.out.rfind(Field("Package") + " (" + Field("Version") + ") ", 0), 0u) << changelog.out;
    EXPECT_EQ(Field("Package"), cLauncher);
    EXPECT_NE(Field("Section"), "games") << "the operator's tool is no game";
}

TEST_F(Package, EveryFileCarriesTheBrandSoTwoBrandsInstallSideBySide) {
    // The listing looks like that of tar, with the path in the sixth column. Taking that column
    // alone also drops the " -> target" that follows a symbolic link.
    Shell listed = RunShell("dpkg-deb -c " + Quoted(sDeb.string()) + " | awk '{print $6}'");
    ASSERT_EQ(listed.status, 0) << listed.out;
    size_t files = 0;
    for (size_t at = 0, end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string path = listed.out.substr(at, end - at);
        if (path.empty() || path.back() == '/')
            continue; // folders are shared by every package
        ++files;
        std::string name = path.substr(path.rfind('/') + 1);
        bool branded = name.rfind(cBrand + "-", 0) == 0 || name.rfind(cAppId + ".", 0) == 0 ||
                       path.find("/doc/" + cLauncher + "/") != std::string::npos;
        EXPECT_TRUE(branded) << path;
    }
    // Two programs, two manual pages, the desktop entry, the metainfo and seven icons already make
    // 13. The lower bound keeps an empty listing from passing without a single check.
    EXPECT_GE(files, 13u) << listed.out;
}

TEST_F(Package, LintianFindsNoError) {
    if (!Have("lintian"))
        GTEST_SKIP() << "lintian is not installed (scripts/install-deps installs it)";
    // Errors fail; warnings are shown.
    Shell checked = RunShell("lintian --no-tag-display-limit " + Quoted(sDeb.string()));
    // Judged by the text and not by the exit status: lintian starts each error line with "E: ",
    // while lines for warnings start with another letter.
    EXPECT_EQ(checked.out.find("E: "), std::string::npos) << checked.out;
    std::cout << checked.out;
    // Debian's hardening. (Control-flow protection cannot be marked while the C library's start
    // files carry no such mark, as on Debian 12, so it is not asked for.)
    if (Have("hardening-check")) {
        for (const std::string& program : {cLauncher, cTool}) {
            // The report is searched line by line rather than judged by its status, so a failure
            // names the very protection that is absent.
            Shell hardened = RunShell("hardening-check " + Quoted((sRoot / "usr/bin" / program).string()));
            for (const char* check : {"Position Independent Executable: yes", "Stack protected: yes",
                                      "Fortify Source functions: yes", "Read-only relocations: yes",
                                      "Immediate binding: yes"})
                EXPECT_NE(hardened.out.find(check), std::string::npos) << check << "\n" << hardened.out;
        }
    }
}

TEST_F(Package, DeclaresWhatThePlayerNeedsAndEveryLinkedLibrary) {
    std::set<std::string> depends = Depends();
    for (const char* need : {"libwebkit2gtk-4.1-0", "libcurl4", "libluajit-5.1-2", "libayatana-appindicator3-1",
                             "xdg-utils", "pkexec", "fonts-wqy-zenhei"})
        EXPECT_EQ(depends.count(need), 1u) << need << " in " << Field("Depends");
    // The libraries with the least versions the programs need, as dpkg-shlibdeps finds them.
    std::string field = Field("Depends");
    // The open bracket and ">= " show that a least version is declared, without tying the test to
    // a particular number.
    for (const char* versioned : {"libc6 (>= ", "libwebkit2gtk-4.1-0 (>= ", "libgtk-3-0 (>= "})
        EXPECT_NE(field.find(versioned), std::string::npos) << versioned << " in " << field;
    // Description lines within 80 characters.
    std::string description = Field("Description");
    for (size_t at = 0, end; at < description.size(); at = end + 1) {
        end = description.find('\n', at);
        // Field has cut the last newline, so the last line ends at the end of the text; at then
        // moves past the size and the loop stops.
        end = end == std::string::npos ? description.size() : end;
        EXPECT_LE(end - at, 80u) << description.substr(at, end - at);
    }

    // Each library the unpacked programs link comes from a declared package.
    if (!Have("readelf") || RunShell("dpkg -S libc.so.6").status != 0)
        GTEST_SKIP() << "readelf or the dpkg database is missing";
    for (const std::string& program : {"usr/bin/" + cLauncher, "usr/bin/" + cTool}) {
        // readelf prints lines such as "Shared library: [libcurl.so.4]"; sed keeps the name
        // between the brackets and drops all other lines.
        Shell needed = RunShell("readelf -d " + Quoted((sRoot / program).string()) +
                                " | sed -n 's/.*Shared library: \\[\\(.*\\)\\]/\\1/p'");
        ASSERT_EQ(needed.status, 0) << needed.out;
        std::string libraries;
        for (size_t at = 0, end; (end = needed.out.find('\n', at)) != std::string::npos; at = end + 1)
            libraries += " " + Quoted("*/" + needed.out.substr(at, end - at));
        // Without a single library dpkg -S would have nothing to look up and the loop over the
        // owners would check nothing.
        ASSERT_FALSE(libraries.empty()) << program;
        // "owner[:arch][, owner...]: path" lines; a library of several architectures has several.
        Shell owners = RunShell("dpkg -S" + libraries);
        std::map<std::string, std::set<std::string>> ownersOf;
        for (size_t at = 0, end; (end = owners.out.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = owners.out.substr(at, end - at);
            // Colon and space together, because a colon alone also separates the architecture, as
            // in "libc6:amd64: /lib/libc.so.6".
            size_t colon = line.find(": ");
            // Lines about diversions contain ": " as well but name no owner in front of it, so
            // they are left out by their first word.
            if (colon == std::string::npos || line.rfind("diversion", 0) == 0)
                continue;
            std::string library = line.substr(line.rfind('/') + 1);
            // For "libc6:amd64, libc6:i386: /lib/libc.so.6" the list is "libc6:amd64, libc6:i386,
            // ". The added separator ends the last owner like the others.
            std::string list = line.substr(0, colon) + ", ";
            for (size_t from = 0, comma; (comma = list.find(", ", from)) != std::string::npos; from = comma + 2) {
                std::string owner = list.substr(from, comma - from);
                // Without its architecture the owner can be compared with the names from Depends;
                // in the example both owners become libc6 and the set keeps one.
                ownersOf[library].insert(owner.substr(0, owner.find(':')));
            }
        }
        // Several packages may hold a file of the same name, so one declared owner is enough. The
        // names are gathered only for the failure message.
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
    // Either validator is enough for the test to count; it is skipped only when neither is there.
    bool any = false;
    if (Have("desktop-file-validate")) {
        any = true;
        Shell checked = RunShell("desktop-file-validate " +
                                 Quoted((sRoot / "usr/share/applications" / (cAppId + ".desktop")).string()));
        EXPECT_EQ(checked.status, 0) << checked.out;
        // The validator can print warnings and still exit with 0, so the output must be empty too.
        EXPECT_EQ(checked.out, "");
    }
    if (Have("appstreamcli")) {
        any = true;
        // --no-net keeps the result independent of a network connection, as the web addresses in
        // the file are not fetched.
        Shell checked = RunShell("appstreamcli validate --no-net " +
                                 Quoted((sRoot / "usr/share/metainfo" / (cAppId + ".metainfo.xml")).string()));
        EXPECT_EQ(checked.status, 0) << checked.out;
    }
    if (!any)
        GTEST_SKIP() << "neither desktop-file-validate nor appstreamcli is installed";
}

namespace {

// The launcher ends at once on /regserver (the embedded script's), shows its start window on an
// ordinary start and ends with 0 on a close request; the tool and both programs' --help answer.
void ExpectProgramsWork(const fs::path& launcher, const fs::path& tool) {
    Sandbox box;
    Child registration = Launch(launcher, {"/regserver"}, box, box.run);
    // A negative code is taken to mean that the launcher has not ended within the 30 seconds. It
    // is then stopped so that it does not run on beside the next one, and the check still fails
    // because code keeps its value.
    int code = registration.Wait(30);
    if (code < 0)
        registration.Stop();
    EXPECT_EQ(code, 1) << ReadText(registration.errors);

    Child child = Launch(launcher, {}, box, box.run);
    bool shown = false;
    // At most 300 rounds with a pause of a tenth of a second, so about 30 seconds. The log is read
    // anew each time, and either of the two messages counts as the start window.
    for (int i = 0; i < 30 * 10 && !shown; ++i) {
        std::string log = ReadText(child.errors);
        shown = log.find("[MC] Show frame window") != std::string::npos ||
                log.find("[MC] Show web window") != std::string::npos;
        if (!shown)
            usleep(100000);
    }
    EXPECT_TRUE(shown) << ReadText(child.errors);
    EXPECT_EQ(child.Stop(), 0) << ReadText(child.errors);
    // Its folders are the brand's, under the XDG folders, never a visible one in the home folder.
    EXPECT_TRUE(fs::is_directory(box.home / ".local/share" / cBrand));
    EXPECT_FALSE(fs::exists(box.home / "tivor"));

    Shell help = RunShell(Quoted(launcher.string()) + " --help");
    EXPECT_EQ(help.status, 0);
    // Only the file name is expected after "Usage: ", so the check holds for the unpacked path and
    // for the one under /usr/bin.
    EXPECT_EQ(help.out.rfind("Usage: " + launcher.filename().string() + " ", 0), 0u) << help.out;
    Shell toolHelp = RunShell(Quoted(tool.string()) + " --help");
    EXPECT_EQ(toolHelp.status, 0);
    EXPECT_NE(toolHelp.out.find("script-reference"), std::string::npos) << toolHelp.out;
    Shell reference = RunShell(Quoted(tool.string()) + " script-reference");
    EXPECT_EQ(reference.status, 0);
    EXPECT_EQ(reference.out.rfind("# Script object reference\n", 0), 0u) << reference.out.substr(0, 200);
}

// One package installation on the machine at a time (other test runs may install it too).
class InstallLock {
public:
    // Opening creates the file if needed, and flock then waits until no other run holds it.
    // O_CLOEXEC keeps the programs started meanwhile from inheriting the descriptor; one that
    // lived on would go on holding the lock.
    InstallLock() : mFile(::open("/tmp/tivor-package-install.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
        if (mFile >= 0)
            ::flock(mFile, LOCK_EX);
    }
    // Closing releases the lock, as does the end of the process. The file itself stays: if it were
    // deleted, one run could be waiting on the old file while another locked a new one of the same
    // name.
    ~InstallLock() {
        if (mFile >= 0)
            ::close(mFile);
    }

private:
    int mFile;
};

} // namespace

TEST_F(Package, TheUnpackedLauncherStartsHeadlessAndTheToolAnswers) {
    ExpectProgramsWork(sRoot / "usr/bin" / cLauncher, sRoot / "usr/bin" / cTool);
}

TEST_F(Package, InstallsWithAptRunsAndRemovesCleanly) {
    if (::geteuid() != 0 || !Have("apt-get"))
        GTEST_SKIP() << "installing needs root and apt-get";
    // Taken before looking for an installed package; otherwise the copy another run has just
    // installed would be mistaken for the machine's own. A skip returns from the test, and the
    // destructor then gives the lock back.
    InstallLock lock;
    std::string name = Field("Package");
    if (RunShell("dpkg-query -W -f='${Status}' " + name + " | grep -q 'install ok installed'").status == 0)
        GTEST_SKIP() << name << " is installed on this machine already; it is left as it is";
    // No questions are asked during the installation, and apt-get waits up to 300 seconds for
    // another process to release dpkg's lock instead of failing at once.
    const std::string apt = "DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -q ";
    // A path starting with "./" or "/" is a file to apt-get, not a package name.
    Shell installed = RunShell(apt + "install --no-install-recommends " + Quoted(sDeb.string()));
    // Ends the test when the installation failed, so that the checks below do not report the same
    // trouble again.
    ASSERT_EQ(installed.status, 0) << installed.out;
    EXPECT_TRUE(fs::exists("/usr/bin/" + cLauncher));
    EXPECT_TRUE(fs::exists("/usr/share/applications/" + cAppId + ".desktop"));
    // This and the checks around it are expectations, not assertions, so a failure among them
    // still reaches the purge and the package does not stay on the machine.
    ExpectProgramsWork("/usr/bin/" + cLauncher, "/usr/bin/" + cTool);

    Shell removed = RunShell(apt + "purge " + name);
    EXPECT_EQ(removed.status, 0) << removed.out;
    // One program and one icon stand as samples for the removed files.
    EXPECT_FALSE(fs::exists("/usr/bin/" + cLauncher));
    EXPECT_FALSE(fs::exists("/usr/share/icons/hicolor/48x48/apps/" + cLauncher + ".png"));
}
