#pragma once
// CQZSPasswordRenewal: replaces the password of a credential file's Vault
// user by a new random one, in the file and in the Vault, so that a failure
// at any point (the Vault refusing, a broken connection, the process killed)
// leaves a file with which the user still logs on.
//
// The file holds the current password (Password) and, while a change is
// under way or not yet confirmed, the next one (NewPassword); the logon
// tries NewPassword first and Password after it. Every change of the file is
// the credential-file layer's atomic rewrite under the file's lock (the lock
// follows the new file), so a reader finds the state before a step or after
// it, never a mix:
//   {P}            -> {P, N} (written before the Vault is asked)
//   {P, N} + Vault took N  -> {N} (protection off) or {P, N} kept, the
//                             session marked as holding two passwords
//   {P, N} + marked        -> the older one dropped first: {N, N'} written
//                             before the Vault is asked for N'
// With DR password sync protection (Vault 5.50 or later, session option
// 0x8000, the file not opting out) a new password is committed only after
// the Vault says the previous change reached its DR Vaults; while it has
// not, nothing changes ("QZSTM057E"), unless the Vault reports the password
// as expired (IAmAlive answers OWBTS972E) and the change is forced.
//
// Results: 0 when the password was changed; the positive number of
// "QZSTM069W" when the Vault took the new password but the file could not be
// written after it (the file keeps the previous password beside the new one,
// and a logon finds the valid one); otherwise the negative number of the
// message set on the thread's error stack, or the failed service's result.
//
// The file is locked from before it is read until after the last write,
// Vault calls included (a bounded wait: Lock is retried for a few seconds);
// the daemon's other threads that read the file meanwhile wait for the run
// and then read the file it left. A file this process may not write (a
// read-only file system, an immutable file) is locked shared: the checks
// run, and a change that is due fails with "QZSTM053E" naming the file as
// one that cannot be written, before the Vault is asked for anything.
// While the run holds it the steps are told (SetInPasswordChange), so that a
// recovery logon inside one of the Vault calls reads the file without
// locking it again: it would wait for a lock this thread holds.
//
// Secrets live in wiped strings only; no password is logged. One thread.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGFileLock;
class CQZGI18NDestructibleString;

// What the run asks of the session and the Vault (the session transactions
// manager implements it).
class IQZSPasswordRenewalSteps {
public:
    virtual ~IQZSPasswordRenewalSteps() = default;
    // The log context of the manager's next line or error.
    virtual void PrepareLog(int line) = 0;
    // The session's credential-file path; false when it has none.
    virtual bool GetCredFilePath(MuscleString& path) = 0;
    // The verification values of the session: its client application and
    // the additional verification value (the OSUser attribute).
    virtual MuscleString GetClientApp() = 0;
    virtual MuscleString GetAdditionalVerificationValue() = 0;
    // The two conditions of the DR protection the session knows: the Vault
    // of the connection is 5.50 or later, session option 0x8000.
    virtual bool IsVault550OrLater() = 0;
    virtual bool IsDRProtectionOption() = 0;
    // The session's mark that the Vault took the file's NewPassword.
    virtual bool IsTwoPasswordsInCredFile() = 0;
    virtual void SetTwoPasswordsInCredFile(bool on) = 0;
    // The run holds the file's lock (`lock`, null: no longer).
    virtual void SetInPasswordChange(CQZGFileLock* lock) = 0;
    // WasObjectReplicatedByRequiredDRs of the user's password: 0 with the
    // answer, or the failure.
    virtual long WasPasswordReplicated(bool& replicated) = 0;
    // IAmAlive with OWBTS972E among the ignored messages: its result (the
    // number of OWBTS972E when the password has expired).
    virtual long IAmAliveExpectingExpiry() = 0;
    // UserSetPassword of the session's own user: 0 or the failure.
    virtual long SetVaultPassword(CQZGI18NDestructibleString const& current,
                                  CQZGI18NDestructibleString const& next) = 0;
};

class CQZSPasswordRenewal {
public:
    // The whole run; see the class comment for the results.
    static long Run(IQZSPasswordRenewalSteps& steps);
    // The verification flag of the session's credential file under its lock
    // (0 to 63), or the negative number of "QZSTM029E".
    static long GetCredFileVerificationsFlag(IQZSPasswordRenewalSteps& steps);
    // How LockWithBoundedWait locks: shared, exclusive, or exclusive unless
    // this process may not write the file (a read-only file system, an
    // immutable file), in which case the lock is shared (IsShared) and
    // nothing may be written under it.
    enum class ELockMode { kRead, kWrite, kWriteIfWritable };
    // Locks with a bounded wait: the lock waits for this process's other
    // threads itself, and is retried every 100 ms for about five seconds
    // while another process holds the file (stage 2); a file that cannot be
    // opened fails at once. 0 or the lock's last result. With
    // kWriteIfWritable, `writeRefused` (when given) receives the system error
    // number for which the write lock was refused (0: it was not).
    static long LockWithBoundedWait(CQZGFileLock& lock, ELockMode mode = ELockMode::kWrite,
                                    int* writeRefused = nullptr);
};
