// A credential file survives a writer that dies in the middle of rewriting
// it: a child rewrites the file over and over; it is stopped until it is
// caught with its temporary file open (the new content half written or not
// yet on the disk), killed with SIGKILL there, and the file must then load
// with one of the two passwords.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileRegularPwd.h"
#include "Nimbet/NimbetGenericPrivate/tests/CredFileTestKit.h"

namespace {

using Rewrite = CredFileFixture;

std::unique_ptr<CQZGCredFile> Open(std::string const& path) {
    CQZGCredFileFactory factory;
    CQZGCredFile* file = nullptr;
    factory.LoadCredFile(CQZGUnixFSFileName(path.c_str()), file, true);
    std::unique_ptr<CQZGCredFile> owned(file);
    if (owned)
        owned->LoadVerificationAttributes();
    return owned;
}

// True when the stopped process holds a file open whose name is the
// credential file's followed by the temporary suffix.
bool IsRewriting(pid_t pid, std::string const& path) {
    std::string const folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(folder.c_str());
    if (fds == nullptr)
        return false;
    bool found = false;
    while (dirent* entry = readdir(fds)) {
        char target[4096];
        ssize_t const n =
            readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        std::string const name(target);
        if (name.size() > path.size() + 1 && name.compare(0, path.size() + 1, path + ".") == 0 &&
            name.find("(deleted)") == std::string::npos)
            found = true;
    }
    closedir(fds);
    return found;
}

TEST_F(Rewrite, SigkillInTheMiddleLeavesAFileThatLoads) {
    std::string const path = Write("rewrite.cred",
                                   "CredFileType=Password\nCredFileVersion=2\nUsername=u\n"
                                   "VerificationsFlag=16\nAdditionalInformation=AB\nPassword=" +
                                       credkit::Seal("alpha", {"AB"}) + "\n");
    ASSERT_TRUE(Open(path));
    std::mt19937 random(20240601);
    int caught = 0;
    for (int attempt = 0; attempt < 20 && caught < 3; ++attempt) {
        pid_t const pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::unique_ptr<CQZGCredFile> file = Open(path);
            auto& password = dynamic_cast<CQZGCredFileRegularPwd&>(*file);
            CQZGI18NDestructibleString values[2];
            values[0].SetUTF8("alpha", -2);
            values[1].SetUTF8("beta", -2);
            for (unsigned long n = 0;; ++n) {
                if (password.SetPassword(values[n % 2]) != 0 || file->Serialize() != 0)
                    _exit(3);
            }
        }
        bool killed = false;
        for (int probe = 0; probe < 4000 && !killed; ++probe) {
            usleep(static_cast<useconds_t>(random() % 300));
            kill(pid, SIGSTOP);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
            ASSERT_TRUE(WIFSTOPPED(status)) << "the writer failed";
            if (IsRewriting(pid, path)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                killed = true;
                ++caught;
            } else {
                kill(pid, SIGCONT);
            }
        }
        if (!killed) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::unique_ptr<CQZGCredFile> file = Open(path);
        ASSERT_TRUE(file) << LastError();
        CQZGI18NDestructibleString out;
        ASSERT_EQ(dynamic_cast<CQZGCredFilePassword&>(*file).GetPassword(out), 0) << LastError();
        std::string const value = out.GetUTF8();
        EXPECT_TRUE(value == "alpha" || value == "beta") << value;
    }
    EXPECT_GT(caught, 0) << "the writer was never caught in the middle of a rewrite";
}

}  // namespace
