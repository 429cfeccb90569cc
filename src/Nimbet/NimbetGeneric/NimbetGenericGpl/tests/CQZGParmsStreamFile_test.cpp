#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsSection.h"
#include "ParmsTestFolder.h"

namespace {

int g_folderSyncError = 0;  // when set, a folder's fsync fails so

}  // namespace

// Every fsync of this test program passes here first (the program's own
// definition comes before the C library's).
extern "C" int fsync(int fd) {
    static auto const real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat st {};
    if (g_folderSyncError != 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = g_folderSyncError;
        return -1;
    }
    return real(fd);
}

namespace {

constexpr int kNoError = kParmsNoError;

class CQZGParmsStreamFileTest : public ::testing::Test {
protected:
    // Loads `text` (lenient, no descriptor) and returns the stream.
    std::unique_ptr<CQZGParmsStreamFile> Loaded(std::string const& text,
                                                char const* name = "p.ini") {
        auto stream = ParmsTestFolder::Stream(m_folder.Write(name, text));
        stream->Load();
        return stream;
    }

    // Every text of every parameter, section by section, as one string:
    // "[Section]" for each section and "Name=<t1><t2>" for each parameter.
    static std::string Tree(CQZGParmsSection const* section, bool skipEmpty = false) {
        std::string out;
        if (skipEmpty && section->GetValuesCount() == 0 && section->GetSubSectionsCount() == 0)
            return out;
        if (section->GetParent() != nullptr)
            out += "[" + std::string(section->GetName().Cstr()) + "]";
        for (unsigned long i = 1; i <= section->GetValuesCount(); ++i) {
            CQZGParmValue const* value = section->GetValue(i);
            if (value->IsRawLine()) {
                out += "#";
                continue;
            }
            out += std::string(value->GetName().Cstr()) + "=";
            for (Stringic const& t : value->GetTexts())
                out += "<" + std::string(t.Cstr()) + ">";
        }
        for (unsigned long i = 1; i <= section->GetSubSectionsCount(); ++i)
            out += Tree(section->GetSubSection(i), skipEmpty);
        return out;
    }

    static size_t OpenDescriptors() {
        size_t n = 0;
        for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            (void)entry;
            ++n;
        }
        return n;
    }

    static mode_t Mode(std::string const& path) {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    ParmsTestFolder m_folder;
};

// ------------------------------------------------------------ line grammar

TEST_F(CQZGParmsStreamFileTest, BadLinesAreRefusedWithTheirCodes) {
    std::string const tooLong = "A=" + std::string(3000, 'x') + "\n";
    std::string const withNul = std::string("A=a\0b\n", 6);
    struct {
        std::string line;
        int code;
    } const cases[] = {
        {"Name=\n", 17},
        {"Name\n", 17},
        {"Name   # only a name\n", 17},
        {"=x\n", 11},
        {"a=b=c\n", 12},
        {"\"a=b\n", 8},
        {"na\"me\"=x\n", 9},
        {"a=\"open\n", 14},
        {"[Main\n", 15},
        {"[\"Main\"]\n", 8},
        {"a=b,,c\n", 20},
        {"a=\"x\"y\n", 21},
        {"a=x\"y\"\n", 22},
        {"a=\"\"\n", 38},
        {tooLong, 18},
        {withNul, 18},
        {"[Main]\nA=1\n[main]\n", 40},  // the same section twice
        {"a=\"b=c\"\n", kNoError},
        {"a=b # c=d\n", kNoError},
    };
    size_t const openBefore = OpenDescriptors();
    for (auto const& c : cases) {
        auto stream = ParmsTestFolder::Stream(m_folder.Write("bad.ini", "# first\n" + c.line));
        EXPECT_EQ(ParmsErrorCode([&] { stream->Load(); }), c.code) << c.line.substr(0, 40);
    }
    EXPECT_EQ(OpenDescriptors(), openBefore) << "a failed Load left a file open";

    // A parameter without a value is named, with or without its assignment.
    for (std::string const line : {"Name=", "Name = ", " Name"}) {
        SCOPED_TRACE(line);
        auto stream = ParmsTestFolder::Stream(m_folder.Write("bad.ini", "# first\n" + line + "\n"));
        try {
            stream->Load();
            FAIL();
        } catch (CQZGParmsException const& e) {
            EXPECT_EQ(e.GetMessage(),
                      "Parms file [" + m_folder.Path("bad.ini") +
                          "] line [2]: Missing parameter value for parameter <Name>");
            EXPECT_EQ(e.GetClassName(), typeid(CQZGParmsStreamFile*).name());
            EXPECT_EQ(e.GetFileName(), "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile");
        }
        EXPECT_FALSE(stream->IsValidated());
    }

    // A missing file: code 3 with the system's error number.
    auto missing = ParmsTestFolder::Stream(m_folder.Path("none.ini"));
    try {
        missing->Load();
        FAIL();
    } catch (CQZGParmsException const& e) {
        EXPECT_EQ(e.GetCode(), 3);
        EXPECT_EQ(e.GetCodeEx(), ENOENT);
    }
}

TEST_F(CQZGParmsStreamFileTest, LinesBecomeSectionsParametersAndComments) {
    struct {
        std::string file;
        std::string tree;
    } const cases[] = {
        {"", ""},
        {"A=1\n[S]\nB=2\n", "A=<1>[S]B=<2>"},
        {"[ Main ]  trailing text\nA=1\n", "[Main]A=<1>"},
        {"[]\nA=1\n", "[]A=<1>"},
        {"[a=b]\nA=1\n", "[a=b]A=<1>"},
        {"[Main] # note\n", "[Main]"},
        {"[a] b ]\nA=1\n", "[a] b]A=<1>"},  // the last end mark ends the name
        {"   # blanks and a comment\n\n", "##"},
        {"\tName \t=  two words # c\n", "Name=<two>"},
        {"Hosts = \"a, b\"; c\n", "Hosts=<a, b><c>"},
        {"Hosts = \"a, b\" ; c\n", "Hosts=<a, b>"},  // the blank ends the parse
        {"A=1\r\nB=2\r\n", "A=<1>B=<2>"},
        {"A=1\nB=2", "A=<1>B=<2>"},
        {"A=x\ry", "A=<x>"},  // a carriage return inside the last line is a blank
        {"A=\"#=\"\n", "A=<#=>"},
    };
    for (auto const& c : cases) {
        auto stream = Loaded(c.file);
        EXPECT_EQ(Tree(stream->GetRootSection()), c.tree) << c.file;
    }
    // A line of the longest length is read whole, as one line.
    std::string const longest = "A=" + std::string(CQZGParmsStreamFile::kMaxLineText - 2, 'x');
    auto stream = Loaded(longest + "\nB=1\n");
    EXPECT_EQ(stream->GetLineCounter(), 2u);
    EXPECT_EQ(stream->GetRootSection()->GetValue(1)->GetTexts()[0].Length(),
              CQZGParmsStreamFile::kMaxLineText - 2);
}

// Other marks than the system's: section end marks and the blank assignment.
TEST_F(CQZGParmsStreamFileTest, EndMarksAndBlankAssignment) {
    ParmsTestFolder::Marks endMarks;
    endMarks.endMarkStart = "[/";
    endMarks.endMarkEnd = "]";
    ParmsTestFolder::Marks blankMarks;
    blankMarks.assignment = " ";
    blankMarks.separators = ",";
    struct {
        ParmsTestFolder::Marks const* marks;
        std::string file;
        int code;
        std::string tree;
    } const cases[] = {
        {&endMarks, "[A]\nX=1\n[B]\n", 5, ""},
        {&endMarks, "[/A]\n", 6, ""},
        {&endMarks, "[A]\nX=1\n[/B]\n", 7, ""},
        {&endMarks, "[A]\nX=1\n[/A\n", 16, ""},
        {&endMarks, "[A]\nX=1\n[/A]\nY=2\n", kNoError,
         "Y=<2>[A]X=<1>"},  // after the end line: the root again
        {&blankMarks, "Name   value # c\n", kNoError, "Name=<value>"},
        {&blankMarks, "Name \"two words\"\n", kNoError, "Name=<two words>"},
        {&blankMarks, "Na\"me\" value\n", 10, ""},
        {&blankMarks, "Name value extra\n", 13, ""},
        {&blankMarks, "Name\n", 17, ""},
    };
    for (auto const& c : cases) {
        auto stream = ParmsTestFolder::Stream(m_folder.Write("marked.ini", c.file), *c.marks);
        EXPECT_EQ(ParmsErrorCode([&] { stream->Load(); }), c.code) << c.file;
        if (c.code == kNoError) {
            EXPECT_EQ(Tree(stream->GetRootSection()), c.tree) << c.file;
        }
    }

    // A header may carry an extra text when its end line names the part before the blank.
    auto stream = ParmsTestFolder::Stream(
        m_folder.Write("marked.ini", "[Main  extra words]\n  X = 1\n[/main]\n"), endMarks);
    stream->Load();
    CQZGParmsSection const* main = stream->GetRootSection()->GetSubSection(1);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(std::string(main->GetName().Cstr()), "Main");
    EXPECT_EQ(std::string(main->GetHeaderExtraText().Cstr()), "extra words");
    stream->Save();
    EXPECT_EQ(ParmsTestFolder::Read(stream->GetName().Cstr()),
              "[Main extra words]\n  X=1\n[/Main]\n");

    // A name beginning with "/" is written apart from the "[" so that its
    // header does not read back as an end mark.
    auto slashed =
        ParmsTestFolder::Stream(m_folder.Write("slash.ini", "[ /opt]\nX=1\n[//opt]\n"), endMarks);
    slashed->Load();
    slashed->Save();
    std::string const saved = ParmsTestFolder::Read(slashed->GetName().Cstr());
    EXPECT_EQ(saved, "[ /opt]\nX=1\n[//opt]\n");
    auto again = ParmsTestFolder::Stream(m_folder.Write("again.ini", saved), endMarks);
    again->Load();
    EXPECT_EQ(Tree(again->GetRootSection()), "[/opt]X=<1>");
}

// ------------------------------------------------------------ round trips

TEST_F(CQZGParmsStreamFileTest, UnchangedFilesComeBackAsTheyWereRead) {
    struct {
        std::string file;
        std::string saved;
    } const cases[] = {
        {"", ""},
        {"# head\n\nName = Prod   # trailing comment\n    Port = 1858\n[Main]\nUser=app\n",
         "# head\n\nName=Prod\n    Port=1858\n[Main]\nUser=app\n"},
        {"Hosts = \"a,b\",c\n", "Hosts=\"a,b\",c\n"},
        {"Name=\"x\";y\n", "Name=\"x\";y\n"},
        {"Name=My Vault\n", "Name=My Vault\n"},
        {"A=1\r\nB=2\r\n", "A=1\nB=2\n"},
        {"A=1\nB=2", "A=1\nB=2\n"},
        {"[Empty]\n[Main]\nA=1\n", "[Main]\nA=1\n"},
        {"A=1\n[S]\nB=2\n[T]\n# only a comment\n", "A=1\n[S]\nB=2\n[T]\n# only a comment\n"},
        {"\t  A=1\n  \tB=2\n", "A=1\n  B=2\n"},
        {"[Main] note\nA=1\n", "[Main]\nA=1\n"},
        {"[]\nA=1\n", "[]\nA=1\n"},
        {"[a] b ]\nA=1\n", "[a] b]\nA=1\n"},
        {"A=\"p=q # r\"\n", "A=\"p=q # r\"\n"},
    };
    for (auto const& c : cases) {
        auto stream = Loaded(c.file);
        // A section without entries loses its header: the only change.
        std::string const before = Tree(stream->GetRootSection(), true);
        stream->Save();
        std::string const saved = ParmsTestFolder::Read(stream->GetName().Cstr());
        EXPECT_EQ(saved, c.saved) << c.file;
        auto again = Loaded(saved, "again.ini");
        EXPECT_EQ(Tree(again->GetRootSection()), before) << c.file;
    }
}

TEST_F(CQZGParmsStreamFileTest, EditedValuesAreQuotedWhereTheyNeedIt) {
    auto stream = Loaded("Hosts=\"a,b\",c\nName=\"x\"\nPlain=v\n[Main]\n    Key = k\n");
    stream->SetValue(MuscleString("\\Hosts"), 2, "d e", false);
    stream->SetValue(MuscleString("\\Name"), 1, "y", false);
    stream->SetValue(MuscleString("\\New"), 1, "p#q", true);
    stream->SetValue(MuscleString("\\Main\\Key"), 1, "k2;k3", false);
    stream->Save();
    std::string const saved = ParmsTestFolder::Read(stream->GetName().Cstr());
    EXPECT_EQ(saved,
              "Hosts=\"a,b\",\"d e\"\n"
              "Name=\"y\"\n"
              "Plain=v\n"
              "New=\"p#q\"\n"
              "[Main]\n"
              "    Key=\"k2;k3\"\n");
    auto again = Loaded(saved, "again.ini");
    EXPECT_EQ(Tree(again->GetRootSection()),
              "Hosts=<a,b><d e>Name=<y>Plain=<v>New=<p#q>[Main]Key=<k2;k3>");
}

TEST_F(CQZGParmsStreamFileTest, TextsNoLineCanCarryAreRefusedBeforeWriting) {
    std::string const original = "Plain=v\n";
    struct {
        std::string text;
    } const cases[] = {
        {"say \"hi\""},
        {""},
        {"two\nlines"},
        {std::string(CQZGParmsStreamFile::kMaxLineText, 'x')},
    };
    for (auto const& c : cases) {
        auto stream = Loaded(original);
        stream->SetValue(MuscleString("\\Plain"), 1, Stringic(c.text.c_str()), false);
        EXPECT_EQ(ParmsErrorCode([&] { stream->Save(); }), 41) << c.text.substr(0, 20);
        EXPECT_EQ(ParmsTestFolder::Read(stream->GetName().Cstr()), original);
    }
    auto named = Loaded(original);
    named->SetValue(MuscleString("\\a=b"), 1, "1", true);
    EXPECT_EQ(ParmsErrorCode([&] { named->Save(); }), 41);
    EXPECT_EQ(m_folder.Entries(), 1u);
}

TEST_F(CQZGParmsStreamFileTest, DefaultsAreNotWrittenButTheirSectionHeaderIs) {
    CQZGParmsDescriptor root(Stringic("Root"), Stringic(""), 0);
    root.AddNumericParm(Stringic("Port"), false, 1, 65535, 1858);
    root.AddStringParm(Stringic("A"), false);
    auto* extra = new CQZGParmsDescriptor(Stringic("Extra"), Stringic("Extra"), 1);
    extra->AddYesNoParm(Stringic("Trace"), false, true);
    root.AddSectionDescriptor(extra);
    auto stream = ParmsTestFolder::Stream(m_folder.Write("d.ini", "A=1\n"), true);
    stream->SetDescriptor(&root);
    stream->Load();
    stream->CheckValid();
    stream->Save();
    EXPECT_EQ(ParmsTestFolder::Read(stream->GetName().Cstr()), "A=1\n[Extra]\n");
    // A default that is set becomes a line of the file.
    stream->SetValue(MuscleString("\\Extra\\Trace"), 1, "No", false);
    stream->Save();
    EXPECT_EQ(ParmsTestFolder::Read(stream->GetName().Cstr()), "A=1\n[Extra]\nTrace=No\n");
}

TEST_F(CQZGParmsStreamFileTest, OutputStringTakesTheTextWithCarriageReturns) {
    auto stream = Loaded("A=1\n# c\nB=2\n");
    MuscleString out("before\r\n");
    stream->SetOutputString(&out);
    stream->SetValue(MuscleString("\\B"), 1, "3", false);
    stream->Save();
    EXPECT_EQ(std::string(out.Cstr()), "before\r\nA=1\r\n# c\r\nB=3\r\n");
    EXPECT_EQ(ParmsTestFolder::Read(stream->GetName().Cstr()), "A=1\n# c\nB=2\n");
    stream->SetOutputString(nullptr);
    stream->Save();
    EXPECT_EQ(ParmsTestFolder::Read(stream->GetName().Cstr()), "A=1\n# c\nB=3\n");
}

// ------------------------------------------------------------ saving safely

TEST_F(CQZGParmsStreamFileTest, SaveKeepsTheModeAndLeavesNoTemporaryFile) {
    auto stream = Loaded("A=1\n");
    chmod(stream->GetName().Cstr(), 0640);
    stream->SetValue(MuscleString("\\A"), 1, "2", false);
    stream->Save();
    EXPECT_EQ(Mode(stream->GetName().Cstr()), 0640u);
    EXPECT_EQ(ParmsTestFolder::Read(stream->GetName().Cstr()), "A=2\n");
    EXPECT_EQ(m_folder.Entries(), 1u);

    // A new file is private to its owner whatever the umask.
    mode_t const old = umask(022);
    auto fresh = ParmsTestFolder::Stream(m_folder.Path("new.ini"));
    fresh->SetValue(MuscleString("\\Secret"), 1, "s", true);
    fresh->Save();
    umask(old);
    EXPECT_EQ(Mode(m_folder.Path("new.ini")), 0600u);
    EXPECT_EQ(ParmsTestFolder::Read(m_folder.Path("new.ini")), "Secret=s\n");

    // Through a symbolic link the file it names is replaced, the link stays.
    std::string const link = m_folder.Path("link.ini");
    ASSERT_EQ(symlink(m_folder.Path("new.ini").c_str(), link.c_str()), 0);
    auto linked = ParmsTestFolder::Stream(link);
    linked->Load();
    linked->SetValue(MuscleString("\\Secret"), 1, "t", false);
    linked->Save();
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ParmsTestFolder::Read(m_folder.Path("new.ini")), "Secret=t\n");

    auto nowhere = ParmsTestFolder::Stream(m_folder.Path("missing/dir.ini"));
    nowhere->SetValue(MuscleString("\\A"), 1, "1", true);
    EXPECT_EQ(ParmsErrorCode([&] { nowhere->Save(); }), 4);
}

// A save of what the file holds already leaves it as it is, inode and
// times (a file monitor sees no change); a changed text replaces it.
TEST_F(CQZGParmsStreamFileTest, ASaveOfTheSameTextLeavesTheFileAsItIs) {
    auto stream = Loaded("# credentials\nUser=app\nPassword=old\n");
    std::string const path = stream->GetName().Cstr();
    struct timespec const old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), old, 0));
    struct stat before {};
    ASSERT_EQ(0, ::stat(path.c_str(), &before));
    stream->Save();
    struct stat after {};
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(1000000000, after.st_mtim.tv_sec);
    stream->SetValue(MuscleString("\\Password"), 1, "new", false);
    stream->Save();
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(ParmsTestFolder::Read(path), "# credentials\nUser=app\nPassword=new\n");
}

// In a forked child: `prepare` (limits, another user), then load the file,
// set Password to `value` and save. True when the save failed with `code`
// and errno `codeEx`.
bool ChildSaveFails(std::string const& path, void (*prepare)(), std::string const& value, int code,
                    int codeEx) {
    pid_t const child = fork();
    if (child == 0) {
        prepare();
        auto stream = ParmsTestFolder::Stream(path);
        stream->Load();
        stream->SetValue(MuscleString("\\Password"), 1, Stringic(value.c_str()), false);
        int got = kNoError;
        int gotEx = 0;
        try {
            stream->Save();
        } catch (CQZGParmsException const& e) {
            got = e.GetCode();
            gotEx = e.GetCodeEx();
        }
        _exit(got == code && gotEx == codeEx ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(CQZGParmsStreamFileTest, FailedWriteLeavesTheOriginalWhole) {
    std::string const original = "# credentials\nUser=app\nPassword=old\n";
    std::string const path = m_folder.Write("cred.ini", original);
    // The child may write at most 64 bytes per file: the new text does not fit.
    auto limitFileSize = [] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            64, 64
        };
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    EXPECT_TRUE(ChildSaveFails(path, limitFileSize, std::string(200, 'n'), 19, EFBIG));
    EXPECT_EQ(ParmsTestFolder::Read(path), original);
    EXPECT_EQ(m_folder.Entries(), 1u);
}

// A save by a user who may not give the new file the old one's owner is
// refused, and the file keeps its content, owner and group.
TEST_F(CQZGParmsStreamFileTest, SaveThatCannotKeepTheOwnerIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the folder to another user";
    std::string const original = "User=app\nPassword=old\n";
    std::string const path = m_folder.Write("cred.ini", original);
    ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
    // The folder is the other user's own, so only the file's owner stands in the way.
    ASSERT_EQ(chown(m_folder.Folder().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(m_folder.Folder().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    auto becomeNobody = [] {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
    };
    EXPECT_TRUE(ChildSaveFails(path, becomeNobody, "new", 4, EPERM));
    EXPECT_EQ(ParmsTestFolder::Read(path), original);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(m_folder.Entries(), 1u);
}

// ------------------------------------------------------------ the file lock

// A forked child tries the file lock; exit 0 when refused, 1 when granted.
int ChildLockResult(std::string const& path) {
    pid_t const child = fork();
    if (child == 0) {
        CQZGFileLock lock(MuscleString(path.c_str()));
        _exit(lock.Lock() == 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lock holds across saves, one of them refused after its rename.
TEST_F(CQZGParmsStreamFileTest, FileLockHoldsAcrossStreamsAndSaves) {
    std::string const path = m_folder.Write("cred.ini", "User=app\nPassword=old\n");
    CQZGFileLock lock(MuscleString(path.c_str()));
    ASSERT_EQ(lock.Lock(), 0);

    auto writer = ParmsTestFolder::Stream(path);
    writer->SetFileLock(&lock);
    writer->Load();
    writer->SetValue(MuscleString("\\Password"), 1, "new", false);
    writer->Save();
    // Other streams of this process open and close the file too.
    for (char const* separators : {",;", ",; "}) {
        auto reader = ParmsTestFolder::Stream(path, false, separators);
        reader->Load();
        EXPECT_EQ(Tree(reader->GetRootSection()), "User=<app>Password=<new>");
    }
    writer->SetValue(MuscleString("\\User"), 1, "app2", false);
    writer->Save();
    // A folder that cannot be flushed after the rename fails the save (19,
    // with the system's error); the lock is on the file the path names now,
    // as after a save that succeeds.
    writer->SetValue(MuscleString("\\User"), 1, "app3", false);
    int code = 0;
    int codeEx = 0;
    g_folderSyncError = EIO;
    try {
        writer->Save();
    } catch (CQZGParmsException const& e) {
        code = e.GetCode();
        codeEx = e.GetCodeEx();
    }
    g_folderSyncError = 0;
    EXPECT_EQ(code, 19);
    EXPECT_EQ(codeEx, EIO);
    EXPECT_EQ(m_folder.Entries(), 1u);

    EXPECT_EQ(ChildLockResult(path), 0) << "a child took the lock";
    CQZGFileLock second(MuscleString(path.c_str()));
    EXPECT_NE(second.Lock(), 0) << "a second lock of this process was granted";
    g_ThreadError.GetRef().ClearError();

    // The lock object's stream is the file now under the path.
    char buffer[64] = {};
    rewind(lock.GetStream());
    size_t const got = fread(buffer, 1, sizeof buffer - 1, lock.GetStream());
    EXPECT_EQ(std::string(buffer, got), "User=app3\nPassword=new\n");

    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(ChildLockResult(path), 1) << "the lock was not released";
}

// A lock object whose stream was opened before another stream saved the file
// (new file renamed over the old one) must lock the file now at the path,
// not the replaced copy that nobody reads any more.
TEST_F(CQZGParmsStreamFileTest, FileLockFollowsAFileReplacedBetweenOpenAndLock) {
    std::string const path = m_folder.Write("cred.ini", "User=app\nPassword=old\n");
    CQZGFileLock holder(MuscleString(path.c_str()));
    ASSERT_EQ(holder.Lock(), 0);

    // Opened, but the lock is refused: the stream stays open on the old file.
    CQZGFileLock late(MuscleString(path.c_str()));
    ASSERT_NE(late.Lock(), 0);
    ASSERT_NE(late.GetStream(), nullptr);
    g_ThreadError.GetRef().ClearError();

    auto writer = ParmsTestFolder::Stream(path);
    writer->SetFileLock(&holder);
    writer->Load();
    writer->SetValue(MuscleString("\\Password"), 1, "new", false);
    writer->Save();

    // The holder's lock moved to the new file: the late object is still refused.
    EXPECT_NE(late.Lock(), 0) << "locked the replaced copy while the file is held";
    g_ThreadError.GetRef().ClearError();

    ASSERT_EQ(holder.Unlock(), 0);
    ASSERT_EQ(late.Lock(), 0);
    struct stat locked {};
    struct stat current {};
    ASSERT_EQ(fstat(fileno(late.GetStream()), &locked), 0);
    ASSERT_EQ(stat(path.c_str(), &current), 0);
    EXPECT_EQ(locked.st_ino, current.st_ino);
    EXPECT_EQ(ChildLockResult(path), 0) << "the file at the path is not locked";

    char buffer[64] = {};
    size_t const got = fread(buffer, 1, sizeof buffer - 1, late.GetStream());
    EXPECT_EQ(std::string(buffer, got), "User=app\nPassword=new\n");
    EXPECT_EQ(late.Unlock(), 0);
}

// A name given again in its section is kept and the first value counts,
// each repeat named with its line and the value that counts; a section
// given again is refused at the line of its second header; a byte order
// mark is named as such, not as a missing value.
TEST_F(CQZGParmsStreamFileTest, RepeatsAndAByteOrderMarkAreNamedWithTheirLines) {
    auto stream =
        Loaded("Top=1\ntop=2\n[TCP]\nPort=18923\n# note\nport = 1\nPORT=2\n[Other]\nPort=3\n");
    CQZGParmValue const* port = stream->FindValue(MuscleString("\\TCP\\Port"));
    ASSERT_NE(nullptr, port);
    EXPECT_STREQ("18923", port->GetRawValueText().Cstr()) << "the first counts";
    std::string const file = "Parms file [" + m_folder.Path("p.ini") + "] ";
    EXPECT_EQ(
        (std::vector<std::string>{
            file + "line [2]: Parameter <top> is given again; the value of line [1] counts: 1",
            file + "line [6]: Parameter <port> of section [TCP] is given again; the value of "
                   "line [4] counts: 18923",
            file + "line [7]: Parameter <PORT> of section [TCP] is given again; the value of "
                   "line [4] counts: 18923"}),
        stream->RepeatedParameterWarnings());
    // A section named "" is a section of its own, not the root.
    stream = Loaded("A=1\n[]\nA=2\nA=3\n");
    EXPECT_EQ((std::vector<std::string>{file + "line [4]: Parameter <A> of section [] is given "
                                               "again; the value of line [3] counts: 2"}),
              stream->RepeatedParameterWarnings());
    EXPECT_EQ((std::vector<std::string>{file + "line [4]: Parameter <A> of section [] is given "
                                               "again; the value of line [3] counts"}),
              stream->RepeatedParameterWarnings({}, false))
        << "a file whose values are all secret";
    stream = Loaded("[Main]\nA=1\n");
    EXPECT_TRUE(stream->RepeatedParameterWarnings().empty()) << "a new load starts afresh";

    struct Refused {
        std::string text;
        int code;
        std::string message;
    } const refused[] = {
        {"# first\n[Main]\nA=1\n\n[main]\n", 40,
         "line [5]: Section with name [main] already exists"},
        {"\xEF\xBB\xBF[Main]\nA=1\n", 55,
         "line [1]: The file begins with a UTF-8 byte order mark (EF BB BF), which a parameters "
         "file must not have"},
        // After the blanks a line may begin with, the mark would become part
        // of the first name, which Save writes at the start of the file.
        {"\t\xEF\xBB\xBF"
         "A=1\n",
         55,
         "line [1]: The file begins with a UTF-8 byte order mark (EF BB BF), which a parameters "
         "file must not have"},
        {"\r \t\xEF\xBB\xBF"
         "A=1\n",
         55,
         "line [1]: The file begins with a UTF-8 byte order mark (EF BB BF), which a parameters "
         "file must not have"},
    };
    for (Refused const& r : refused) {
        auto bad = ParmsTestFolder::Stream(m_folder.Write("bad.ini", r.text));
        try {
            bad->Load();
            ADD_FAILURE() << r.message;
        } catch (CQZGParmsException const& e) {
            EXPECT_EQ(r.code, e.GetCode());
            EXPECT_EQ("Parms file [" + m_folder.Path("bad.ini") + "] " + r.message, e.GetMessage());
        }
    }
}

}  // namespace
