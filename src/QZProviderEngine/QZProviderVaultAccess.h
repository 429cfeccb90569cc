#pragma once
// The rules by which the provider keeps away from the Vault, shared by the
// session supplier and the Vault handler, without any session:
//
// - the message-code families of a failed Vault call, compared by number
//   with the newest entry of one level of the calling thread's error stack
//   (communication errors, errors of the provider or application user,
//   errors of the credential file, a logon refused for an existing session);
// - the retry interval after a communication error, drawn in whole minutes
//   so that many providers do not log on at the same moment;
// - the number of installed providers over the Vault's users;
// - the connection state (connected or lost, unrecoverable, the time of the
//   last communication error, the interval, the Vault's clock offset) and
//   its admission rule for a new session.
//
// Thread-safety: the functions are plain; CQZProviderVaultState is written
// by the service library's callback threads and read by request threads,
// every member an atomic (a time stamp is kept as one 64-bit count of
// microseconds, so a reader never sees half of it).

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

struct SQZGFindUsersList;

// ---- error families ----------------------------------------------------------

// The levels of the error stack the families are read from.
inline constexpr char kQZVaultLevelOWB[] = "OWB";
inline constexpr char kQZVaultLevelNimb[] = "Nimb";

// True when the newest entry of `level` on the calling thread's error stack
// carries the number of one of `codes` (0 when the level has none, which no
// code matches).
bool QZVaultErrorIs(char const* level, std::initializer_list<char const*> codes);

// Communication errors ("OWB").
bool QZIsVaultCommunicationError();
// Errors of a user the Vault refuses ("OWB"), in the order they are tested.
bool QZIsVaultUserError();
// Errors of the credential file ("Nimb").
bool QZIsVaultCredFileError();
// A logon refused because the user has a session already ("OWB").
bool QZIsVaultExistingSessionError();

// What the result of a Vault call says: 0 an answer; 1 an answer that found
// nothing (a service reports the Vault's empty answer so, such as the
// details of a file that is not there); any other value a failure, whose
// reason is on the calling thread's error stack. Only 0 is an answer to read:
// a failure can be positive too (the number of a warning or an information
// code, OWBTS134I for one).
enum class EQZVaultCallResult { kAnswer, kNothingFound, kFailed };
EQZVaultCallResult QZVaultCallResult(std::int64_t result);

// ---- logon pacing ------------------------------------------------------------

struct SQZVaultAccessTimingInput {
    int installedProviders = 0;
    int maxLogonsPerMinute = 250;  // MaxProviderLogonsToTheVaultPerMinute
    int maxRetryMinutes = 25;      // MaxRetryIntervalAfterComErrorToTheVault
    bool zelMode = false;          // the provider serves password requests
    int cacheRefreshSecs = 180;    // CacheRefreshInterval
};

// The retry interval in seconds: a whole number of minutes drawn evenly
// (draw() modulo the limit, plus one) from 1 to the smaller of
// installedProviders / maxLogonsPerMinute + 1 (the minutes in which all
// providers can log on at the permitted rate) and the cap. The cap is
// maxRetryMinutes; when that is its default 25, the provider serves
// passwords and CacheRefreshInterval differs from its default 180, the cap
// is CacheRefreshInterval in whole minutes, rounded up. A setting of 0 (or
// less) counts as 1, so the interval is at least 60 seconds.
int QZComputeRetryIntervalSecs(SQZVaultAccessTimingInput const& input, int (*draw)());

// The users of types 33, 37 and 38 (the password and command providers).
int QZCountInstalledProviders(SQZGFindUsersList const& users);

// The provider type bits of a Vault user type (33: 1, 37: 2, 38: 3, 72: 4);
// 0 for any other type.
int QZProviderTypeOfUserType(int userType);
// The user types QZProviderTypeOfUserType accepts, each with what it makes
// of the daemon, for the refusal of any other type:
// "33 (ZEL: serves application passwords), 37 (...), ...".
std::string QZProviderUserTypesText();

// ---- connection state --------------------------------------------------------

class CQZProviderVaultState {
public:
    enum class EAdmission {
        kAsk,                  // hand out a session
        kAskAndProbe,          // hand out a session after an IAmAlive probe
        kRefuseUnrecoverable,  // 292E
        kRefuseRecentError,    // 291E
    };

    // The rule for a new session at `nowUs` (microseconds): refused for ever
    // after an unrecoverable error; while the connection is lost, refused
    // until the retry interval has passed in whole seconds (the fraction cut
    // off) since the last communication error, then asked with a probe.
    EAdmission Admit(std::int64_t nowUs) const;

    bool IsUnrecoverable() const { return m_bUnrecoverable.load(); }
    void SetUnrecoverable(bool on) { m_bUnrecoverable.store(on); }
    bool IsConnected() const { return m_bConnected.load(); }
    // Sets the flag; returns its former value.
    bool SetConnected(bool on) { return m_bConnected.exchange(on); }
    std::int64_t GetLastComErrorUs() const { return m_lastComErrorUs.load(); }
    void SetLastComErrorUs(std::int64_t us) { m_lastComErrorUs.store(us); }
    int GetRetryIntervalSecs() const { return m_iRetryIntervalSecs.load(); }
    void SetRetryIntervalSecs(int secs) { m_iRetryIntervalSecs.store(secs); }
    std::int64_t GetVaultTimeDiff() const { return m_vaultTimeDiff.load(); }
    void SetVaultTimeDiff(std::int64_t diff) { m_vaultTimeDiff.store(diff); }

private:
    std::atomic<bool> m_bUnrecoverable{false};
    std::atomic<bool> m_bConnected{true};
    std::atomic<std::int64_t> m_lastComErrorUs{0};
    std::atomic<int> m_iRetryIntervalSecs{0};
    std::atomic<std::int64_t> m_vaultTimeDiff{0};
};
