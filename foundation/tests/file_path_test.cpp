/*
 * Checks how a path object splits a UTF-16 path into folder, name and extension, and how it joins
 * a new folder to the name. The first test runs a table through one constructor and four getters.
 * The second changes one object twice, so its steps build on each other.
 */
#include "foundation/file_path.h"

#include <gtest/gtest.h>

namespace {

TEST(FilePath, Splits) {
    struct Case {
        const char16_t* path;
        const char16_t* full;
        const char16_t* directory;
        const char16_t* name;
        const char16_t* extension;
    };
    const Case cases[] = {
        {u"\"\\Windows\\a.b.c\"", u"\\Windows\\a.b.c", u"\\Windows\\", u"a.b.c", u"c"},
        {u"abc", u"abc", u"", u"abc", u""},
        {u"abc.txt", u"abc.txt", u"", u"abc.txt", u"txt"},
        {u"\\x\\", u"\\x\\", u"\\x\\", u"", u""},
        {u"\\dir.d\\name", u"\\dir.d\\name", u"\\dir.d\\", u"name", u""},  // a dot in the folder is not an extension
        {u"\\a\\b.", u"\\a\\b.", u"\\a\\", u"b.", u""},
        {u"\"\"", u"\"\"", u"", u"\"\"", u""},  // two characters: the quotes stay
        {u"\"a\"", u"a", u"", u"a", u""},
        {u"\"a", u"\"a", u"", u"\"a", u""},
        {u"", u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        // Copying each char16_t into a char is enough here, since the paths are ASCII.
        SCOPED_TRACE(std::string(c.full, c.full + std::char_traits<char16_t>::length(c.full)));
        const CFilePath path(c.path);
        EXPECT_EQ(path.GetFullPath(), c.full);
        EXPECT_EQ(path.GetDirectory(), c.directory);
        EXPECT_EQ(path.GetFileName(), c.name);
        EXPECT_EQ(path.GetExtension(), c.extension);
    }
}

TEST(FilePath, SetDirectory) {
    CFilePath path(u"ring.mp3");
    // This folder lacks the final backslash, so one is added when joining; the second folder has
    // its own and gets no other.
    path.SetDirectory(u"\\Program Files\\Velmo");
    EXPECT_EQ(path.GetFullPath(), u"\\Program Files\\Velmo\\ring.mp3");
    EXPECT_EQ(path.GetDirectory(), u"\\Program Files\\Velmo");  // kept as given
    path.SetDirectory(u"\\d\\");
    EXPECT_EQ(path.GetFullPath(), u"\\d\\ring.mp3");
    EXPECT_EQ(path.GetFileName(), u"ring.mp3");
    EXPECT_EQ(path.GetExtension(), u"mp3");
}

}  // namespace
