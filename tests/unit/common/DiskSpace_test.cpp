// Which folders may hold what the launcher runs: the player's alone, reached through folders no one
// else can change.
#include "Common/StringEncoding.h"
#include "Platform/DiskSpace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tivor;
namespace fs = std::filesystem;

namespace {

// Each case builds parent/game under a fresh root and sets the two modes. Write permission for
// group or others on the folder itself fails, and so does a parent they can write, unless the
// sticky bit stops them from renaming or removing what they do not own.
TEST(DiskSpace, APrivateFolderIsThePlayersAloneAllTheWayDown) {
    char pattern[] = "/tmp/tivor-private-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path root = pattern;
    struct Case {
        const char* name;
        mode_t parent, folder;
        bool link; // reached through a symbolic link
        bool isPrivate;
    } cases[] = {
        {"closed folders", 0755, 0700, false, true},
        {"readable by all", 0755, 0755, false, true},
        {"through a link", 0755, 0755, true, true},
        {"writable by the group", 0755, 0775, false, false},
        {"writable by everyone", 0755, 0777, false, false},
        {"in a shared parent", 0777, 0755, false, false},
        {"in a shared parent with the sticky bit", 01777, 0755, false, true},
        {"in a parent the group may write", 0775, 0755, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path parent = root / "parent", folder = parent / "game";
        fs::create_directories(folder);
        // The modes are set with chmod because the mode of a newly created folder is reduced by
        // the umask, which would hide the group and world write bits.
        ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
        ASSERT_EQ(chmod(parent.c_str(), c.parent), 0);
        fs::path asked = folder;
        if (c.link) {
            // The link sits in the root, which mkdtemp creates for its owner alone, so the verdict
            // depends on the folders behind the link.
            asked = root / "link";
            fs::create_directory_symlink(folder, asked);
        }
        EXPECT_EQ(IsPrivateFolder(Utf8ToString(asked.c_str())), c.isPrivate);
        chmod(parent.c_str(), 0755);
        fs::remove_all(root / "parent");
        fs::remove(root / "link");
    }
    EXPECT_FALSE(IsPrivateFolder(Utf8ToString((root / "missing").c_str())));
    std::string file = (root / "file").string();
    { FILE* f = std::fopen(file.c_str(), "w"); if (f) std::fclose(f); }
    EXPECT_FALSE(IsPrivateFolder(Utf8ToString(file.c_str()))) << "a file is no folder";
    // The superuser owns the root folder, so the expectation holds for other users.
    if (geteuid() != 0)
        EXPECT_FALSE(IsPrivateFolder(u"/")) << "the system's, not the player's";
    fs::remove_all(root);
}

TEST(DiskSpace, EveryMountOfferedIsThePlayersAlone) {
    // With no mount on offer the loop does nothing and the test passes.
    for (const String& mount : WritableMountPoints()) {
        struct stat info;
        std::string path = StringToUtf8(mount);
        ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_uid, geteuid()) << path;
        EXPECT_EQ(info.st_mode & (S_IWGRP | S_IWOTH), 0u) << path;
    }
}

} // namespace
