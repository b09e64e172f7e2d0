/*
 * Checks the path helpers against tables of inputs and expected texts: a test walks its table and
 * compares what comes back, so a new rule is usually one new row. S turns a String into a
 * std::u16string, a type that gtest can compare and print. Split is mostly reached through Pieces,
 * which also checks the returned count; the last two tests call it directly because they need the
 * output array itself. The paths are only text here, and no files are created for them.
 */
#include "Common/Path.h"

#include "support/AssertCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tivor;

namespace {

// Copies by the stored length, not up to the first zero, so a wrong length shows up as a
// difference.
std::u16string S(const String& s) { return std::u16string(s.Str(), s.Length()); }

TEST(Path, IsAbsolutePath) {
    struct Case {
        const char16_t* path;
        bool absolute;
    } cases[] = {
        {u"C:\\dir", true}, {u"c:", true},         {u"\\\\server\\share", true}, {u"/home/user", true},
        {u"\\root", true},  {u"dir\\file", false}, {u"1:\\x", false},            {u"", false},
        {u"..\\x", false},  {u"http://x", false},  {u"\u00C4:\\x", false},
    };
    // The loop variable must stay a reference: its address minus the start of the table is the row
    // number in the message.
    for (auto& c : cases)
        EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << "case " << (&c - cases);
}

TEST(Path, GetFileName) {
    // The separator is chosen by kind before position, and a ':' serves when there is no slash, as
    // in "C:file.txt". Only a dot after that separator starts an extension. ".hidden" is therefore
    // all extension and leaves an empty name.
    struct Case {
        const char16_t* path;
        bool keepExtension;
        bool keepDirectory;
        const char16_t* want;
    } cases[] = {
        {u"C:\\dir.old\\file", false, false, u"file"},
        {u"C:\\dir\\archive.tar.gz", false, false, u"archive.tar"},
        {u"C:\\dir\\archive.tar.gz", true, false, u"archive.tar.gz"},
        {u"C:\\dir\\archive.tar.gz", false, true, u"C:\\dir\\archive.tar"},
        {u"C:\\dir.old\\file", false, true, u"C:\\dir.old\\file"}, // the dot is not in the name
        {u"C:\\dir.old\\file", true, true, u"C:\\dir.old\\file"},
        {u"a/b/c.txt", true, false, u"c.txt"},
        {u"a\\b/c.txt", true, false, u"b/c.txt"}, // '\' is preferred over '/'
        {u"C:file.txt", false, false, u"file"},
        {u"plain", false, false, u"plain"},
        {u".hidden", false, false, u""},
        {u"dir\\", true, false, u""},
        {u"", false, false, u""},
    };
    for (auto& c : cases)
        EXPECT_EQ(S(GetFileName(c.path, c.keepExtension, c.keepDirectory)), std::u16string(c.want));
}

TEST(Path, GetDirectory) {
    // The flag last picks the last or the first separator: "C:\a\b\c.txt" gives "C:\a\b" or "C:".
    // The separator itself is dropped, so "C:name" gives "C", and "\name" gives the same empty
    // text as a name with no folder.
    struct Case {
        const char16_t* path;
        bool last;
        const char16_t* want;
    } cases[] = {
        {u"C:\\a\\b\\c.txt", true, u"C:\\a\\b"},
        {u"C:\\a\\b\\c.txt", false, u"C:"},
        {u"a/b/c", true, u"a/b"},
        {u"a/b/c", false, u"a"},
        {u"a\\b/c", true, u"a"},
        {u"C:name", true, u"C"},
        {u"name", true, u""},
        {u"\\name", true, u""},
        {u"", false, u""},
    };
    for (auto& c : cases)
        EXPECT_EQ(S(GetDirectory(c.path, c.last)), std::u16string(c.want));
}

TEST(Path, ExtensionAndNormalise) {
    // For "trailing." the extension is empty, yet the dot is still removed, so an empty extension
    // does not mean that the path stays unchanged.
    struct Case {
        const char16_t* path;
        const char16_t* extension;
        const char16_t* without;
    } cases[] = {
        {u"skin.png", u"png", u"skin"},
        {u"a\\b.tar.gz", u"gz", u"a\\b.tar"},
        {u"noext", u"", u"noext"},
        {u"dir.d\\noext", u"", u"dir.d\\noext"},
        {u"trailing.", u"", u"trailing"},
        {u".png", u"png", u""},
        {u"", u"", u""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(S(GetExtension(c.path)), std::u16string(c.extension));
        EXPECT_EQ(S(RemoveExtension(c.path)), std::u16string(c.without));
    }

    // Every '/' turns into '\', trailing separators go, and a leading ".\" is dropped while "..\"
    // stays. "/" is nothing but a trailing separator, so it ends up empty.
    struct Norm {
        const char16_t* path;
        const char16_t* want;
    } norms[] = {
        {u"a/b/c", u"a\\b\\c"}, {u"a\\b\\\\", u"a\\b"}, {u".\\x\\y/", u"x\\y"}, {u"./x", u"x"},
        {u"..\\x", u"..\\x"},   {u"/", u""},            {u"", u""},
    };
    for (auto& n : norms)
        EXPECT_EQ(S(NormalisePath(n.path)), std::u16string(n.want));
}

TEST(Path, ResourceName) {
    // In "a\b\..\..\c" the first ".." removes b and the second removes a, leaving "c". A ".." at
    // the very end stays, as in "dir\..", and so does a leading "." or "..". Only ASCII letters
    // are lowered. An address loses its scheme, and its colons and slashes of both kinds become
    // '#'.
    struct Case {
        const char16_t* name;
        const char16_t* want;
    } cases[] = {
        {u"Data/Maps/../Skin.PNG", u"data\\skin.png"},
        {u"a\\b\\.\\c", u"a\\b\\c"},
        {u"a/./b/./c", u"a\\b\\c"},
        {u"a\\b\\..\\..\\c", u"c"},
        {u"a\\..\\..\\c", u"c"}, // never climbs above the start
        {u"c:\\..\\x", u"c:\\x"},
        {u"HTTP://Host:80/Path\\File", u"host#80#path#file"},
        {u"./Rel/Name", u".\\rel\\name"},
        {u"../Up/Name", u"..\\up\\name"},
        {u"dir\\..", u"dir\\.."},
        {u"file.\\x", u"file.\\x"},
        {u"\u00C4BC", u"\u00C4bc"},
        {u"", u""},
    };
    for (auto& c : cases)
        EXPECT_EQ(S(ResourceName(c.name)), std::u16string(c.want));
}

TEST(Path, JoinResourceName) {
    // The joined text follows the same rules as a single resource name: "Skin/Sub" with
    // "../Icon.png" loses Sub and gives "skin\icon.png". An absolute name discards the folder.
    struct Case {
        const char16_t* directory;
        const char16_t* name;
        const char16_t* want;
    } cases[] = {
        {u"Skin", u"Button.png", u"skin\\button.png"},
        {u"Skin/Sub", u"../Icon.png", u"skin\\icon.png"},
        {u"", u"A.png", u"a.png"},
        {u".", u"A.png", u"a.png"},
        {u"Skin", u"C:\\Abs.png", u"c:\\abs.png"},
        {u"Skin", u"\\\\Server\\X", u"\\\\server\\x"},
    };
    for (auto& c : cases)
        EXPECT_EQ(S(JoinResourceName(c.directory, c.name)), std::u16string(c.want));
}

std::vector<std::u16string> Pieces(const char16_t* text, const char16_t* division, const char16_t* trim) {
    Array<String> out;
    // The array starts empty, so the count returned by Split must equal its size afterwards.
    _dword n = Split(text, out, division, trim);
    std::vector<std::u16string> result;
    for (auto& s : out)
        result.push_back(S(s));
    EXPECT_EQ(n, out.Number());
    return result;
}

TEST(Split, Pieces) {
    using V = std::vector<std::u16string>;
    // Each character of division separates on its own, so ";|" cuts at either one. Empty pieces
    // count: "," gives two. With trimming, a last piece that becomes empty is dropped, so "a,b,  "
    // gives two pieces and "  " gives none.
    struct Case {
        const char16_t* text;
        const char16_t* division;
        const char16_t* trim;
        V want;
    } cases[] = {
        {u"a,b,", u",", u"", V{u"a", u"b", u""}},
        {u"a,b,  ", u",", u" ", V{u"a", u"b"}},
        {u"a,b,  ", u",", u"", V{u"a", u"b", u"  "}},
        {u"", u",", u"", V{u""}},
        {u",", u",", u"", V{u"", u""}},
        {u",,a", u",", u"", V{u"", u"", u"a"}},
        {u" a ; b |c", u";|", u" ", V{u"a", u"b", u"c"}},
        {u"abc", u",", u"", V{u"abc"}},
        {u"  ", u",", u" ", V{}},
        {u"x=1&y=2", u"&", u"", V{u"x=1", u"y=2"}},
    };
    for (auto& c : cases)
        EXPECT_EQ(Pieces(c.text, c.division, c.trim), c.want);
}

TEST(Split, AppendsToWhatIsThere) {
    Array<String> out;
    out.Append(String(u"kept"));
    Split(u"a b", out, u" ");
    // One item was there before and two pieces were added behind it, so "b" is at index 2.
    ASSERT_EQ(out.Number(), 3u);
    EXPECT_EQ(S(out[0]), u"kept");
    EXPECT_EQ(S(out[2]), u"b");
}

TEST(Split, EmptyDivisionIsReported) {
    // The capture has to exist before Split runs, or the failed assertion would not land in it.
    TivorTest::AssertCapture capture;
    Array<String> out;
    EXPECT_EQ(Split(u"a,b", out, u""), 0u);
    EXPECT_EQ(out.Number(), 0u);
    // This is the asserted condition as spelled in the source. Rewording that condition, or moving
    // its source file, means changing these two expectations as well.
    EXPECT_TRUE(capture.Contains(u"division != L\"\""));
    EXPECT_TRUE(capture.Contains(u"Source/Common/Path"));
}

} // namespace
