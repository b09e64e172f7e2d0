/*
 * Loads a small test module through the Library class and through the free functions LoadModule,
 * ModuleSymbol and FreeModule, then checks what was resolved and what stayed behind. The module
 * needs a second library lying beside it, so a successful load also shows that the module's folder
 * was searched. The tests share process-wide state, namely the working folder and the set of
 * loaded libraries, so a module has to be freed before a later test can expect the dependency to
 * be absent. The modules are found through an environment variable.
 */
#include "Common/StringEncoding.h"
#include "Platform/File.h"
#include "Platform/Library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

using namespace Tivor;

namespace {

// Widens byte by byte without decoding, so it fits ASCII paths only; a multi-byte UTF-8 character
// would turn into several wrong units.
String Wide(const std::string& text) { return String(std::u16string(text.begin(), text.end()).c_str()); }

// Without the variable this gives an empty string, and the paths built from it start at
// "/modules".
std::string Modules() {
    const char* folder = std::getenv("TIVOR_NET_MODULES");
    return folder ? folder : "";
}

std::string WorkingFolder() {
    char folder[4096];
    return getcwd(folder, sizeof folder) ? folder : "";
}

using TextFunction = const char* (*)();
using NumberFunction = int (*)();

// Whether a loaded module carries a run path (which would find its dependencies on its own).
bool HasRunPath(void* handle) {
    struct link_map* map = nullptr;
    // A module that can't be inspected counts as having a run path, so the expectation that it has
    // none fails instead of passing unproven.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return true;
    // The dynamic section carries no length; its end is the DT_NULL entry.
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry)
        if (entry->d_tag == DT_RUNPATH || entry->d_tag == DT_RPATH)
            return true;
    return false;
}

bool DependencyLoaded() {
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is already in the process.
    // That handle adds a reference, which must be closed again or the query itself would keep the
    // library loaded.
    void* handle = dlopen("libmoduledependency.so", RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

TEST(Library, DependencyBesideTheModuleLoadsWithoutARunPath) {
    // If the dependency were already in the process, the loader could reuse it and the load below
    // would prove nothing about the folder search.
    ASSERT_FALSE(DependencyLoaded());
    Library library;
    ASSERT_TRUE(library.Load(Wide(Modules() + "/modules/testmodule.lod")));
    EXPECT_FALSE(HasRunPath(library.Handle())) << "the test module must not find its dependency by itself";
    auto answer = reinterpret_cast<NumberFunction>(library.Symbol("ModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(DependencyLoaded());
    library.Free();
    EXPECT_FALSE(DependencyLoaded()) << "the dependency goes with the module";
}

// Counterpart of the test above: the same module must fail to load once its dependency is missing,
// and the failed attempt must still put the working folder back.
TEST(Library, ModuleWhoseDependencyIsNowhereFails) {
    // The module alone in a folder of its own: its dependency is neither beside it nor on a path.
    std::string folder = "/tmp/tivor-lonely-" + std::to_string(getpid());
    ASSERT_TRUE(CreateDirectory(Wide(folder)));
    ASSERT_TRUE(CopyFile(Wide(Modules() + "/modules/testmodule.lod"), Wide(folder + "/testmodule.lod")));
    std::string before = WorkingFolder();
    Library library;
    EXPECT_FALSE(library.Load(Wide(folder + "/testmodule.lod")));
    EXPECT_EQ(WorkingFolder(), before);
    EXPECT_FALSE(DependencyLoaded());
    RemoveDirectory(Wide(folder));
}

TEST(Library, LoadsFromInsideTheModuleFolderAndRestoresTheWorkingFolder) {
    ASSERT_FALSE(Modules().empty());
    std::string before = WorkingFolder();
    Library library;
    ASSERT_TRUE(library.Load(Wide(Modules() + "/modules/testmodule.lod")));
    EXPECT_EQ(WorkingFolder(), before);
    auto folder = reinterpret_cast<TextFunction>(library.Symbol("ModuleLoadFolder"));
    auto answer = reinterpret_cast<NumberFunction>(library.Symbol("ModuleAnswer"));
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(answer, nullptr);
    // The module reports its own folder although the working folder has already been restored, so
    // the load must have taken place from inside that folder.
    EXPECT_EQ(std::string(folder()), Modules() + "/modules");
    EXPECT_EQ(answer(), 42) << "the dependent library beside the module was found";
    EXPECT_EQ(library.Symbol("NotExported"), nullptr);
    library.Free();
    EXPECT_FALSE(library.IsLoaded());
    // After Free a lookup gives null instead of using the old handle.
    EXPECT_EQ(library.Symbol("ModuleAnswer"), nullptr);
}

// Covers three failing loads: a folder that doesn't exist, an empty path, and a missing file in a
// folder that does exist.
TEST(Library, MissingFolderFailsWithoutTouchingTheDisk) {
    std::string missing = "/tmp/tivor-no-such-folder-" + std::to_string(getpid());
    std::string before = WorkingFolder();
    Library library;
    EXPECT_FALSE(library.Load(Wide(missing + "/testmodule.lod")));
    EXPECT_FALSE(DirectoryExists(Wide(missing))) << "the folder must not be created by the attempt";
    EXPECT_EQ(WorkingFolder(), before);
    EXPECT_FALSE(library.Load(u""));
    EXPECT_FALSE(library.Load(Wide(Modules() + "/modules/nothing-here.lod")));
}

TEST(Library, BareNameUsesTheSystemSearchAndReloadFreesFirst) {
    Library library;
    // LD_LIBRARY_PATH names the modules folder for this test.
    ASSERT_TRUE(library.Load(u"QQGameProcMsgHelper.dll", true));
    EXPECT_NE(library.Symbol("CreateClientProcMsgObject"), nullptr);
    // Loading into an object that already holds a module replaces it, so the symbol found a moment
    // ago must no longer resolve while the new module's symbol does.
    ASSERT_TRUE(library.Load(Wide(Modules() + "/modules/testmodule.lod")));
    EXPECT_EQ(library.Symbol("CreateClientProcMsgObject"), nullptr);
    EXPECT_NE(library.Symbol("ModuleAnswer"), nullptr);
}

TEST(Library, FreeFunctionForm) {
    void* module = LoadModule(Wide(Modules() + "/modules/testmodule.lod"));
    ASSERT_NE(module, nullptr);
    auto answer = reinterpret_cast<NumberFunction>(ModuleSymbol(module, "ModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // A null module or a null name gives a null symbol, and FreeModule accepts null, so callers
    // can clean up after a failed load without a test of their own.
    EXPECT_EQ(ModuleSymbol(nullptr, "ModuleAnswer"), nullptr);
    EXPECT_EQ(ModuleSymbol(module, nullptr), nullptr);
    FreeModule(module);
    FreeModule(nullptr);
    EXPECT_EQ(LoadModule(u"/tmp/tivor-no-such-folder/x.lod"), nullptr);
}

TEST(Library, FileNameAloneLoadsFromTheWorkingFolder) {
    std::string before = WorkingFolder();
    ASSERT_EQ(chdir((Modules() + "/modules").c_str()), 0);
    void* module = LoadModule(u"testmodule.lod");
    // Goes back before the module pointer is checked; a failed load would otherwise end the test
    // and leave later tests in the wrong folder.
    ASSERT_EQ(chdir(before.c_str()), 0);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(ModuleSymbol(module, "ModuleAnswer"), nullptr);
    FreeModule(module);
}

// The libraries a module brings beside it run as the player: they are taken only from a folder and
// files that no one else can write, and only when the caller's check lets them.
std::string gChecked;
// The answer RecordingCheck gives. Both globals are set again for each case, because the check is
// a plain function pointer and can carry no state.
bool gCheckAnswer = true;
bool RecordingCheck(StringPtr path) {
    gChecked = StringToUtf8(path);
    return gCheckAnswer;
}

// Starts from modes that load (folder 0755, library 0644) and adds one write bit at a time: 0775
// and 0664 for the group, 0757 and 0646 for others. Each of these alone must stop the load. The
// last two cases keep the good modes and let only the caller's check decide.
TEST(Library, BesideLibrariesComeOnlyFromAFolderNoOneElseCanWrite) {
    struct Case {
        const char* name;
        mode_t folderMode, libraryMode;
        LibraryCheck check;
        bool checkAnswer, loads;
    } cases[] = {
        {"the player's folder", 0755, 0644, nullptr, true, true},
        {"folder writable by the group", 0775, 0644, nullptr, true, false},
        {"folder writable by everyone", 0757, 0644, nullptr, true, false},
        {"library writable by the group", 0755, 0664, nullptr, true, false},
        {"library writable by everyone", 0755, 0646, nullptr, true, false},
        {"check refuses", 0755, 0644, RecordingCheck, false, false},
        {"check accepts", 0755, 0644, RecordingCheck, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and be fresh for each case.
        char pattern[] = "/tmp/tivor-beside-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        std::string folder = pattern;
        for (const char* file : {"testmodule.lod", "libmoduledependency.so"})
            ASSERT_TRUE(CopyFile(Wide(Modules() + "/modules/" + file), Wide(folder + "/" + file)));
        // Sets the modes with chmod because it ignores the umask, which could strip the very write
        // bits under test from a newly created file.
        ASSERT_EQ(chmod((folder + "/libmoduledependency.so").c_str(), c.libraryMode), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        gChecked.clear();
        gCheckAnswer = c.checkAnswer;
        std::string before = WorkingFolder();
        void* module = LoadModule(Wide(folder + "/testmodule.lod"), false, c.check);
        EXPECT_EQ(module != nullptr, c.loads);
        EXPECT_EQ(WorkingFolder(), before);
        if (c.check != nullptr) {
            // The check sees the library relative to the module's folder, and it is asked in the
            // refusing case as well as in the accepting one.
            EXPECT_EQ(gChecked, "./libmoduledependency.so");
        }
        // Runs for refused loads too, where the module is null. The dependency must be gone before
        // the next case, which could otherwise load against the copy still in memory.
        FreeModule(module);
        EXPECT_FALSE(DependencyLoaded());
        chmod(folder.c_str(), 0700);
        // rmdir removes only an empty folder, so both copies have to go first.
        unlink((folder + "/testmodule.lod").c_str());
        unlink((folder + "/libmoduledependency.so").c_str());
        rmdir(folder.c_str());
    }
}

} // namespace
