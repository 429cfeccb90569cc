// The local target of a fetch: only a plain name, created anew in the
// target folder; an existing file or a symbolic link in its place is
// refused and left as it was.
#include "Nimbet/NimbetServer/CQZSFetchTarget.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

namespace {

long Code(char const* code) {
    return CQZGMessages::GetCode(MuscleString(code));
}

// Gives each test its own new folder, which is removed with its contents afterwards.
class FetchTarget : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/fetchtarget.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
    std::string m_dir;
};

TEST_F(FetchTarget, OnlyPlainNamesAreTaken) {
    struct Case {
        char const* name;
        bool plain;
    } const cases[] = {{"main_keyward.conf", true},
                       {"a..b", true},
                       {"", false},
                       {nullptr, false},
                       {".", false},
                       {"..", false},
                       {"../x", false},
                       {"sub/x", false},
                       {"/etc/x", false},
                       {"a\\b", false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(QZSIsPlainLocalName(c.name), c.plain);
        MuscleString path;
        // Refused names are passed on as well, which shows that the creation applies the name rule
        // itself and does not rely on its caller to ask first.
        long const rc = QZSCreateFetchTarget(m_dir.c_str(), c.name, path);
        if (c.plain) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(std::string(path.Cstr()), m_dir + "/" + c.name);
            // lstat does not follow links, so the checks below describe the entry itself: a
            // regular, empty file that only its owner can read and write.
            struct stat st {};
            ASSERT_EQ(lstat(path.Cstr(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(st.st_size, 0);
        } else {
            // A bad name has its own code, distinct from the QZSTM068E of a plain name whose file
            // cannot be created.
            EXPECT_EQ(rc, Code("QZSTM067E"));
        }
    }
}

TEST_F(FetchTarget, AnExistingFileOrLinkIsRefusedAndLeftAsItWas) {
    std::string const existing = m_dir + "/existing";
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the calls below.
    std::ofstream(existing) << "keep";
    std::string const outside = m_dir + "/outside";
    std::ofstream(outside) << "outside";
    // The link leads to an existing file, so a creation that followed it would reach "outside",
    // whose text is checked at the end.
    ASSERT_EQ(symlink(outside.c_str(), (m_dir + "/link").c_str()), 0);

    MuscleString path;
    EXPECT_EQ(QZSCreateFetchTarget(m_dir.c_str(), "existing", path), Code("QZSTM068E"));
    EXPECT_EQ(QZSCreateFetchTarget(m_dir.c_str(), "link", path), Code("QZSTM068E"));
    // A missing target folder is refused with the same code as an occupied name.
    EXPECT_EQ(QZSCreateFetchTarget((m_dir + "/missing").c_str(), "x", path), Code("QZSTM068E"));
    std::string text;
    std::ifstream(existing) >> text;
    EXPECT_EQ(text, "keep");
    // Had the file been emptied, the read would fail and text would still hold "keep", so the
    // comparison would fail too.
    std::ifstream(outside) >> text;
    EXPECT_EQ(text, "outside");
}

}  // namespace
