#include "Nimbet/NimbetServer/CQZSPasswordRenewal.h"

#include <cstring>
#include <memory>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSleep.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFile.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"

namespace {

constexpr unsigned long kTrace = 8;
constexpr long kAbnormal = 1;
// The bounded wait for a credential file another process or stream holds.
constexpr int kLockAttempts = 50;
constexpr unsigned long kLockRetryMs = 100;

class Renewal {
public:
    explicit Renewal(IQZSPasswordRenewalSteps& steps) : m_Steps(steps) {}
    ~Renewal() {
        if (m_pLock)
            m_pLock->Unlock();
        if (m_bInChange)
            m_Steps.SetInPasswordChange(nullptr);
    }
    Renewal(Renewal const&) = delete;
    Renewal& operator=(Renewal const&) = delete;

    long Change();
    long VerificationsFlag();

private:
    template <class... TArgs>
    long Error(int line, char const* code, TArgs... args) {
        m_Steps.PrepareLog(line);
        CQZGLogsMgr::GetInstance()->SetLogCategory(kAbnormal);
        return g_ThreadError.GetRef().SetError(code, args...);
    }
    void Trace(int line, char const* text) {
        m_Steps.PrepareLog(line);
        CQZGLogsMgr::GetInstance()->Write(kTrace, "%s", text);
    }
    // QZSTM053E for a failed step, with the newest error's text as reason.
    long StepError(int line, char const* step, long code) {
        MuscleString const reason = g_ThreadError.GetRef().GetLastErrorMessage();
        return Error(line, "QZSTM053E", step, static_cast<int>(code), reason.Cstr());
    }
    // Locks the file and loads it with the session's verification values.
    long Open(MuscleString const& path);
    long Unlock();

    IQZSPasswordRenewalSteps& m_Steps;
    std::unique_ptr<CQZGFileLock> m_pLock;
    std::unique_ptr<CQZGCredFile> m_pFile;
    bool m_bInChange = false;
    int m_iWriteRefused = 0;  // why the file could only be locked shared
};

long Renewal::Open(MuscleString const& path) {
    m_pLock = std::make_unique<CQZGFileLock>(path);
    if (long const locked = CQZSPasswordRenewal::LockWithBoundedWait(
            *m_pLock, CQZSPasswordRenewal::ELockMode::kWriteIfWritable, &m_iWriteRefused)) {
        m_pLock.reset();
        return locked;
    }
    m_Steps.SetInPasswordChange(m_pLock.get());
    m_bInChange = true;
    CQZGCredFileFactory factory;
    CQZGCredFile* file = nullptr;
    long const loaded =
        factory.LoadCredFile(CQZGUnixFSFileName(path.Cstr()), file, true, m_pLock.get());
    m_pFile.reset(file);
    if (loaded != 0)
        return loaded;
    // The client's own values; the empty ones are this process's (the
    // credential-file layer fills them in and fails when a restriction of
    // the file cannot be evaluated).
    CredFileVerificationAttributes attributes;
    attributes.ClientApp = m_Steps.GetClientApp();
    attributes.OSUser = m_Steps.GetAdditionalVerificationValue();
    m_pFile->SetVerificationAttributes(attributes);
    m_pFile->LoadVerificationAttributes();
    return 0;
}

long Renewal::Unlock() {
    long result = 0;
    if (m_pLock) {
        result = m_pLock->Unlock();
        m_pLock.reset();
    }
    if (m_bInChange) {
        m_bInChange = false;
        m_Steps.SetInPasswordChange(nullptr);
    }
    return result;
}

long Renewal::Change() {
    MuscleString path;
    if (!m_Steps.GetCredFilePath(path) || path.Length() == 0)
        return Error(__LINE__, "QZSTM051E");
    long result = Open(path);
    if (result == 0)
        result = [&]() -> long {
            long const type = m_pFile->GetLogonType();
            auto* file = dynamic_cast<CQZGCredFilePassword*>(m_pFile.get());
            if ((type != 0 && type != 2) || file == nullptr) {
                MuscleString const name = EQZGLogonTypes::ToString(static_cast<int>(type));
                return Error(__LINE__, "QZSTM052E", path.Cstr(),
                             name.Length() != 0 ? name.Cstr() : "Unknown");
            }
            CQZGI18NDestructibleString current;
            CQZGI18NDestructibleString pending;
            if (long const read = file->GetPassword(current))
                return read;
            if (file->GetNewPassword(pending) != 0)
                pending.Wipe();  // none pending (-8, no message)

            bool const protection = m_Steps.IsVault550OrLater() &&
                                    !file->GetDisableSyncPasswordToDR() &&
                                    m_Steps.IsDRProtectionOption();
            m_Steps.PrepareLog(__LINE__);
            CQZGLogsMgr::GetInstance()->Write(
                kTrace, "ChangeToRandomPasswordFromFile set DR Password sync protection to [%s]",
                protection ? "True" : "False");
            if (protection) {
                bool replicated = false;
                if (long const asked = m_Steps.WasPasswordReplicated(replicated))
                    return StepError(__LINE__,
                                     "Replication status of current password could not be "
                                     "determined",
                                     asked);
                if (!replicated) {
                    static long const expired = CQZGMessages::GetCode(MuscleString("OWBTS972E"));
                    if (m_Steps.IAmAliveExpectingExpiry() != expired)
                        return Error(__LINE__, "QZSTM057E", file->GetLogonUserName().Cstr());
                    g_ThreadError.GetRef().ClearError();
                    Trace(__LINE__,
                          "Password has not yet been replicated to DR site(s), but password has "
                          "expired. Forcing password change.");
                }
            }
            if (m_iWriteRefused != 0) {
                // Nothing is asked of the Vault that the file could not record.
                MuscleString step("Credential file [");
                step += path;
                step += "] cannot be written; the password is not changed";
                return Error(__LINE__, "QZSTM053E", step.Cstr(), m_iWriteRefused,
                             std::strerror(m_iWriteRefused));
            }
            if (!pending.IsEmpty() && m_Steps.IsTwoPasswordsInCredFile()) {
                // The Vault holds the pending password: it becomes the current
                // one. Written together with the next password below.
                Trace(__LINE__, "Found 2 passwords in credfile, removing older one.");
                if (long const set = file->SetPassword(pending))
                    return StepError(__LINE__, "Older password could not be removed", set);
                current = pending;
                pending.Wipe();
                file->ClearNewPassword();
                m_Steps.SetTwoPasswordsInCredFile(false);
            }
            Trace(__LINE__, "Changing password.");
            long const generated = CQZGCredFile::GenerateRandomPassword(pending);
            if (generated != 0 || pending.IsEmpty())
                return StepError(__LINE__, "New password could not be generated", generated);
            if (long const set = file->SetNewPassword(pending))
                return StepError(__LINE__, "New password could not be set in file", set);
            if (long const written = file->Serialize())
                return StepError(__LINE__, "New password could not be written to file", written);
            // From here on the file holds the current password and the new one.
            long const changed = m_Steps.SetVaultPassword(current, pending);
            if (changed != 0) {
                // Both passwords stay; the next run replaces the new one.
                file->Serialize();
                return changed;
            }
            if (!protection) {
                Trace(__LINE__, "Commiting new password to credfile.");
                file->SaveNewPassword();
            }
            // The session knows that the Vault took NewPassword (also when the
            // write below fails: the file then still holds both).
            m_Steps.SetTwoPasswordsInCredFile(true);
            if (long const written = file->Serialize()) {
                (void)written;
                return Error(__LINE__, "QZSTM069W", file->GetLogonUserName().Cstr(), path.Cstr());
            }
            return 0;
        }();
    long const unlocked = Unlock();
    if (result == 0 && unlocked != 0)
        result = unlocked;
    return result;
}

long Renewal::VerificationsFlag() {
    MuscleString path;
    if (!m_Steps.GetCredFilePath(path) || path.Length() == 0)
        return Error(__LINE__, "QZSTM029E", "");
    m_pLock = std::make_unique<CQZGFileLock>(path);
    if (CQZSPasswordRenewal::LockWithBoundedWait(*m_pLock, CQZSPasswordRenewal::ELockMode::kRead) !=
        0) {
        m_pLock.reset();
        m_Steps.PrepareLog(__LINE__);
        CQZGLogsMgr::GetInstance()->Write(kTrace, "Cannot lock user credential file %s.",
                                          path.Cstr());
        return Error(__LINE__, "QZSTM029E", path.Cstr());
    }
    CQZGCredFileFactory factory;
    CQZGCredFile* file = nullptr;
    long const loaded =
        factory.LoadCredFile(CQZGUnixFSFileName(path.Cstr()), file, true, m_pLock.get());
    m_pFile.reset(file);
    if (loaded != 0 || !m_pFile)
        return Error(__LINE__, "QZSTM029E", path.Cstr());
    m_pFile->LoadVerificationAttributes();
    long const flag = m_pFile->GetVerificationsFlag();
    Unlock();
    return flag;
}

}  // namespace

long CQZSPasswordRenewal::Run(IQZSPasswordRenewalSteps& steps) {
    Renewal run(steps);
    return run.Change();
}

long CQZSPasswordRenewal::GetCredFileVerificationsFlag(IQZSPasswordRenewalSteps& steps) {
    Renewal run(steps);
    return run.VerificationsFlag();
}

long CQZSPasswordRenewal::LockWithBoundedWait(CQZGFileLock& lock, ELockMode mode,
                                              int* writeRefused) {
    if (writeRefused != nullptr)
        *writeRefused = 0;
    bool shared = mode == ELockMode::kRead;
    auto take = [&] { return shared ? lock.LockForRead() : lock.LockForWrite(); };
    CQZGError const before = g_ThreadError.GetRef();
    long result = take();
    if (result != 0 && mode == ELockMode::kWriteIfWritable && lock.GetStream() == nullptr &&
        CQZGFileLock::CannotWrite(lock.GetLastSystemError())) {
        // Read what cannot be written: the refusal of the write lock is not
        // this call's failure.
        g_ThreadError.GetRef() = before;
        if (writeRefused != nullptr)
            *writeRefused = lock.GetLastSystemError();
        shared = true;
        result = take();
    }
    for (int attempt = 1; result != 0 && lock.GetStream() != nullptr && attempt < kLockAttempts;
         ++attempt) {
        // Held by another process: let ours go and try again shortly.
        lock.Unlock();
        CQZGSleep::Sleep(kLockRetryMs);
        result = take();
    }
    return result;
}
