/*
 * Keeps the current value of each engine key in m_values, one slot a table row, and decides at
 * start-up and at each reload whether a newly read value replaces it. ReadParameters walks the
 * rows, ReadKey picks the reader that fits the key's shape, and numbers go on to TakeNumber, which
 * applies the row's change rule. A false result marks a refused change, yet the walk goes on to
 * the remaining keys. Once constructed, m_values is read under a shared m_lock and written under
 * an exclusive one, and no method here calls another locking one while holding it.
 */
#include "QZProviderEngine/QZEngineConfSupplier.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "QZProviderEngine/QZConfSingleton.h"
#include "QZProviderEngine/QZEngineConfLoader.h"
#include "QZProviderEngine/QZEngineConfigurationManager.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"

Stringic const QZEngineConfSupplier::COLLECTION_TITLE("General Parameters: ");
Stringic const QZEngineConfSupplier::IP_ADDRESS("127.0.0.1");
// Both names are plain character arrays initialised at compile time, so the constructor can use
// them even when the first GetInstance call comes from another file's static initialiser.
char const QZEngineConfSupplier::DEFAULT_LOCAL_OVERRIDES_FILE_NAME[] = "local_overrides.conf";
char const QZEngineConfSupplier::DEFAULT_CONFIGURATION_CACHE_FILE_NAME[] =
    "configuration_cache.dat";

namespace {

using L = QZEngineConfLoader;
using Services = QZEngineDaemonServices;
constexpr char kClass[] = "QZEngineConfSupplier";

std::atomic<QZEngineConfSupplier*> g_instance{nullptr};
std::mutex g_creation;

// Only logs. The caller chooses the result, because a kept key may or may not count as a refused
// reload. The row's prefixes flag is false for BacklogSize, whose message goes out bare.
void WarnUnchangeable(QZEngineKey key) {
    QZEngineLog(Services::LOG_CATEGORY_TRACE, key.Row().prefixes, kClass, __FILE__, __LINE__,
                "102W Parameter change while Provider is up is not supported. Parameter: [%s]",
                key.Name());
}

bool SameIgnoringCase(MuscleString const& a, MuscleString const& b) {
    return a.ToLowerCase() == b.ToLowerCase();
}

// The entries 1 and 2 give 1,2, and an empty list gives an empty text, which the listing shows as
// the key name and an equals sign with nothing after it.
MuscleString Joined(StringList const& list) {
    MuscleString text;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i != 0)
            text += MuscleString(",");
        text += list[i];
    }
    return text;
}

Stringic Line(char const* key, std::string const& value) {
    Stringic line(key);
    line += MuscleString("=");
    line += MuscleString(value.c_str());
    return line;
}

Stringic Header(char const* section) {
    Stringic line("[");
    line += MuscleString(section);
    line += MuscleString("]");
    return line;
}

// A row that declares any count of values but one is kept as a list in the slot's values, even
// when the file gives a single entry. ReadKey and PrintParameters must both ask this before they
// look at the kind, since ProviderHostNames is a text by kind but a list by count.
bool Several(QZEngineKey key) {
    return key.Row().declared.values != 1;
}

}  // namespace

// The RUX refresh interval starts at the declared default of CacheRefreshInterval, 180, while that
// key's own slot starts at its row's initial value, -1. ReadParameters fills the slot and leaves
// the RUX interval alone; only its setter changes it.
QZEngineConfSupplier::QZEngineConfSupplier()
    : m_nRUXCacheRefreshInterval(static_cast<int>(QZEngineKey("CacheRefreshInterval").Default())),
      m_localOverridesFileName(DEFAULT_LOCAL_OVERRIDES_FILE_NAME),
      m_configurationCacheFileName(DEFAULT_CONFIGURATION_CACHE_FILE_NAME) {
    // The slot index is the row index, which is what lets a QZEngineKey address m_values directly.
    for (size_t i = 0; i < m_values.size(); ++i)
        m_values[i].number = QZEngineKey::At(i).Row().initial;
}

// Nothing here deletes the instance, so a caller may keep the pointer.
QZEngineConfSupplier* QZEngineConfSupplier::GetInstance() {
    return QZCreateOnce(g_instance, g_creation, []() { return new QZEngineConfSupplier(); });
}

bool QZEngineConfSupplier::ReadParameters(CQZGParmsStream* stream, bool startUp) {
    // Every key is read, in the rows' order, even after one was refused;
    // the debug levels are applied to the running daemon once their
    // section was read.
    bool result = true;
    bool debugLevels = false;
    for (size_t i = 0; i < kQZEngineKeyCount; ++i) {
        QZEngineKey const key = QZEngineKey::At(i);
        // ReadKey stands before the && so that an earlier refusal cannot short-circuit it. An
        // unknown cache level raises out of this loop: the keys of Main are stored by then, and
        // those after CacheLevel are not read.
        result = ReadKey(stream, key, startUp) && result;
        debugLevels = debugLevels || key.Row().apply == QZConfApply::kDebugLevels;
        // The last row has to be tested first, because At(i + 1) would then be past the table. A
        // section ends where the next row names another one, so the rows of a section must stay
        // together.
        bool const sectionEnds =
            i + 1 == kQZEngineKeyCount || std::string_view(key.Row().declared.section) !=
                                              QZEngineKey::At(i + 1).Row().declared.section;
        if (!sectionEnds)
            continue;
        // Waiting for the section's end means that the three lists of debug levels are stored
        // before the services are told, and that they are told once.
        if (debugLevels && !startUp)
            Services::Get()->ApplyDebugLevels();
        debugLevels = false;
    }
    return result;
}

bool QZEngineConfSupplier::ReadKey(CQZGParmsStream* stream, QZEngineKey key, bool startUp) {
    if (Several(key))
        return ReadValues(stream, key, startUp);
    if (key.Row().declared.kind == QZConfKind::kText)
        return ReadText(stream, key, startUp);
    return ReadNumber(stream, key, startUp);
}

bool QZEngineConfSupplier::ReadNumber(CQZGParmsStream* stream, QZEngineKey key, bool startUp) {
    // In each case below, a stream without a usable value returns true and leaves the slot as it
    // is: the row's initial value at start-up, the running value on a reload.
    MuscleString const path = L::Path(key);
    int64_t value = 0;
    switch (key.Row().declared.kind) {
        case QZConfKind::kYesNo: {
            bool yes = false;
            if (stream->GetYesNoValue(path, yes) != 0)
                return true;
            value = yes ? 1 : 0;
            break;
        }
        case QZConfKind::kCacheLevel: {
            MuscleString text;
            if (stream->GetStringValue(path, text) != 0)
                return true;
            Stringic const level(text);
            // Zero is free to mean no match because the codes are the position plus one.
            // Persistent, at position 2, becomes 3, and None becomes 1.
            value = 0;
            for (size_t i = 0; i < std::size(kQZConfCacheLevels); ++i)
                if (level == Stringic(kQZConfCacheLevels[i]))
                    value = static_cast<int64_t>(i) + 1;
            if (value == 0)
                QZEngineRaise(QZEngineException::kInitializationError, kClass,
                              StFormatMsg("001E %s internal error (Error: %s, Diagnostic Info: %d)",
                                          Services::Get()->GetEngineName().c_str(),
                                          "The cache level in the parm file is not legal", 3),
                              -1, __FILE__, __LINE__);
            break;
        }
        default:
            if (stream->GetNumericValue(path, value) != 0)
                return true;
            break;
    }
    return TakeNumber(key, value, startUp);
}

bool QZEngineConfSupplier::TakeNumber(QZEngineKey key, int64_t& value, bool startUp) {
    QZEngineKeyRow const& row = key.Row();
    QZConfAccepted const& accepted = row.accepted;
    // The accepted range is applied at start-up only. A BacklogSize of 3 is below its minimum of
    // 5, so 265W is logged and 100 is stored. A reload compares the number as read with the stored
    // one.
    if (startUp) {
        if (accepted.code != nullptr && (value < accepted.minimum || value > accepted.maximum)) {
            QZEngineLog(Services::LOG_CATEGORY_CONSOLE, true, kClass, __FILE__, __LINE__,
                        "%s [%lld] is not a valid value for the %s parameter. Valid values are "
                        "%lld-%lld. Setting the value to the default: %lld",
                        accepted.code, static_cast<long long>(value), key.Name(),
                        static_cast<long long>(accepted.minimum),
                        static_cast<long long>(accepted.maximum),
                        static_cast<long long>(accepted.fallback));
            value = accepted.fallback;
        }
        SetNumber(key, value);
        return true;
    }
    switch (row.change) {
        case QZConfChange::kKept:
        case QZConfChange::kKeptRefused:
            // An unchanged value passes silently. Changing MaxConcurrentRequests from 40 to 50
            // logs 102W and returns true, while changing Port logs the same message and returns
            // false; neither is stored.
            if (value == Number(key))
                return true;
            WarnUnchangeable(key);
            return row.change == QZConfChange::kKept;
        case QZConfChange::kOldLogsCleaning:
            return TakeOldLogsRetention(key, value, false);
        case QZConfChange::kOldAuditLogsCleaning:
            return TakeOldLogsRetention(key, value, true);
        case QZConfChange::kRefreshJob:
            return TakeRefreshInterval(value);
        case QZConfChange::kTaken:
        // Names that are added belong to a list row, which ReadValues handles; the case is here so
        // that the switch covers every rule.
        case QZConfChange::kAdded:
            break;
    }
    bool changed = false;
    {
        // Comparing and storing under one lock keeps another writer from slipping in between. The
        // inner block releases it before the services are called, so that they can read the new
        // value through Number.
        std::unique_lock hold(m_lock);
        changed = m_values[key.Index()].number != value;
        m_values[key.Index()].number = value;
    }
    // Runs once for each changed key. When both retention keys change, the first call comes while
    // the interval still has its old value, and the second call then sees both new ones.
    if (changed && row.apply == QZConfApply::kLogRetention)
        Services::Get()->ApplyLogRetention();
    return true;
}

bool QZEngineConfSupplier::TakeOldLogsRetention(QZEngineKey key, int64_t value, bool audit) {
    // Old logs are switched off by 0 and old audit logs by -1, so the tests below compare with
    // this value instead of a fixed zero.
    int64_t const disabled = audit ? -1 : 0;
    char const* const words = audit ? "old audit logs" : "old logs";
    int64_t const current = Number(key);
    auto const refuseStart = [&]() {
        QZEngineLog(Services::LOG_CATEGORY_TRACE, false, kClass, __FILE__, __LINE__,
                    "117W Cannot start %s cleaning while running", words);
        return false;
    };
    // Without a recycling job nothing is stored. A positive retention would need the job, so it
    // logs 117W and is refused; any other value is accepted as it is.
    if (!Services::Get()->HasLogRecyclingJob())
        return value > 0 ? refuseStart() : true;
    // Going from 30 days of old logs to 0 logs 116W, returns false and keeps 30. This test must
    // precede the store below, which would otherwise take the 0.
    if (current > disabled && value == disabled) {
        QZEngineLog(Services::LOG_CATEGORY_TRACE, false, kClass, __FILE__, __LINE__,
                    "116W Cannot stop %s cleaning while running. Current old logs retention "
                    "remains: [%d]",
                    words, static_cast<int>(current));
        return false;
    }
    int64_t const threshold = audit ? (value > -1 ? 1 : 0) : 0;
    // For old logs the threshold is 0, so a change from 30 to 7 is stored here.
    if (current > threshold) {
        SetNumber(key, value);
        return true;
    }
    // With the job present but old logs at 0, a new value of 7 would start their cleaning, so it
    // is refused and 0 stays.
    if (current == disabled && value > disabled)
        return refuseStart();
    return true;
}

bool QZEngineConfSupplier::TakeRefreshInterval(int64_t value) {
    // After a fall-back to the local copy of the main file, its interval
    // is not the Vault's and changes nothing.
    if (!QZEngineConfigurationManager::GetInstance()->IsMainParmsFileFromVault())
        return true;
    QZEngineKey const key("AutomaticParmsRefreshInterval");
    QZEngineDaemonServices* const services = Services::Get();
    int64_t const current = Number(key);
    bool const hasJob = services->HasParametersRefreshJob();
    // The three branches weigh the job, the stored interval and the new one. With a job running at
    // 3600, 0 logs 113W and keeps 3600, and 600 is stored and passed to the services. Without a
    // job, 600 logs 114W and is not stored.
    if (hasJob && current > 0 && value == 0) {
        QZEngineLog(Services::LOG_CATEGORY_TRACE, false, kClass, __FILE__, __LINE__,
                    "113W Cannot stop parameters refresh job while running. Current interval "
                    "value remains: [%d]",
                    static_cast<int>(current));
    } else if (hasJob && current > 0 && value > 0) {
        SetNumber(key, value);
        services->SetParametersRefreshInterval(static_cast<int>(value));
    } else if ((!hasJob || current == 0) && value > 0) {
        QZEngineLog(Services::LOG_CATEGORY_TRACE, false, kClass, __FILE__, __LINE__,
                    "114W Cannot start parameters refresh job while running");
    }
    // Unlike the log retention keys, a start or stop that was turned down here does not make the
    // reload count as refused.
    return true;
}

bool QZEngineConfSupplier::ReadText(CQZGParmsStream* stream, QZEngineKey key, bool startUp) {
    QZConfKeyRow const& declared = key.Row().declared;
    MuscleString text;
    // An optional text without a default (CacheFile) that the file leaves
    // out names nothing; any other the validated stream always holds.
    if (stream->GetStringValue(L::Path(key), text) != 0 &&
        (declared.mandatory || declared.text != nullptr))
        return true;
    if (startUp) {
        // Start-up stores the text without comparing it, so the change rule matters only on a
        // reload.
        SetText(key, text);
        return true;
    }
    if (SameIgnoringCase(text, Text(key)))
        return true;
    // Reached only on a reload whose text really differs. ProviderCacheFolder logs 102W and
    // returns true; CacheFile logs it and returns false.
    switch (key.Row().change) {
        case QZConfChange::kKept:
        case QZConfChange::kKeptRefused:
            WarnUnchangeable(key);
            return key.Row().change == QZConfChange::kKept;
        default:
            SetText(key, text);
            return true;
    }
}

bool QZEngineConfSupplier::ReadValues(CQZGParmsStream* stream, QZEngineKey key, bool startUp) {
    StringList fresh;
    CQZGParmValue const* const value = stream->FindValue(L::Path(key));
    // Positions in a parameter value count from 1, so the last one is the count itself. A
    // parameter missing from the stream leaves the list empty, and an entry that cannot be read as
    // text is left out.
    for (unsigned long i = 1; value != nullptr && i <= value->GetValuesCount(); ++i) {
        MuscleString text;
        if (value->GetStringValue(i, text) == 0)
            fresh.emplace_back(text);
    }
    // The stream is read before the lock is taken, so readers of other keys wait only for the
    // merge or the swap.
    std::unique_lock hold(m_lock);
    StringList& values = m_values[key.Index()].values;
    if (key.Row().change == QZConfChange::kAdded) {
        // Ordered and unique without regard to case; a reload adds the
        // names new in the file and keeps those no longer in it.
        std::set<Stringic> names(values.begin(), values.end());
        // Inserting into a set keeps the entry already there. With HostA stored, a file that names
        // hosta and HostB gives HostA and HostB, in the set's order and with the older spelling.
        for (Stringic const& text : fresh) {
            MuscleString const trimmed = text.Trim();
            if (trimmed.Length() != 0)
                names.insert(Stringic(trimmed));
        }
        values.assign(names.begin(), names.end());
    } else if (startUp || !AreListsEqual(values, fresh)) {
        // On a reload, a list that differs only in letter case keeps its stored spelling, while a
        // change of order replaces it.
        values = std::move(fresh);
    }
    return true;
}

// Appends to the caller's lines without clearing them. One shared lock spans the whole listing, so
// the slots are read directly: calling Number or Text here would lock m_lock a second time on the
// same thread.
void QZEngineConfSupplier::PrintParameters(StringList& lines) {
    std::shared_lock hold(m_lock);
    lines.push_back(COLLECTION_TITLE);
    char const* section = "";
    for (size_t i = 0; i < kQZEngineKeyCount; ++i) {
        QZEngineKey const key = QZEngineKey::At(i);
        QZEngineKeyRow const& row = key.Row();
        Value const& value = m_values[i];
        // The empty starting section differs from the first row's, so [Main] is written before the
        // first key. A row placed away from its section would repeat that section's header.
        if (std::string_view(row.declared.section) != section) {
            section = row.declared.section;
            lines.push_back(Header(section));
        }
        std::string text;
        if (Several(key)) {
            text = Joined(value.values).Cstr();
        } else if (row.declared.kind == QZConfKind::kText) {
            text = value.text.Cstr();
            // An unset CacheFile is therefore listed as a pair of quotes with nothing between
            // them.
            if (row.quoted)
                text = "\"" + text + "\"";
        } else if (row.declared.kind == QZConfKind::kYesNo) {
            text = value.number != 0 ? "Yes" : "No";
        } else if (row.declared.kind == QZConfKind::kCacheLevel) {
            // A code that is none of the levels lists as nothing.
            if (value.number >= 1 &&
                value.number <= static_cast<int64_t>(std::size(kQZConfCacheLevels)))
                text = kQZConfCacheLevels[value.number - 1];
        } else {
            text = std::to_string(value.number);
        }
        lines.push_back(Line(row.declared.name, text));
    }
}

// The key selects a slot and not a type, so the caller must match the accessor to the row.
// Number("CacheFile") compiles, but gives that slot's unused number, 0.
int64_t QZEngineConfSupplier::Number(QZEngineKey key) const {
    std::shared_lock hold(m_lock);
    return m_values[key.Index()].number;
}

// Returns a copy made under the lock, so the caller can go on using it while a reload stores a new
// text.
CQZGUnixFSFileName QZEngineConfSupplier::Text(QZEngineKey key) const {
    std::shared_lock hold(m_lock);
    return m_values[key.Index()].text;
}

StringList QZEngineConfSupplier::Values(QZEngineKey key) const {
    std::shared_lock hold(m_lock);
    return m_values[key.Index()].values;
}

void QZEngineConfSupplier::SetNumber(QZEngineKey key, int64_t value) {
    std::unique_lock hold(m_lock);
    m_values[key.Index()].number = value;
}

// The slot holds a file name object, so the text passes through its SetFromString; a later
// comparison in ReadText sees what that object kept.
void QZEngineConfSupplier::SetText(QZEngineKey key, MuscleString const& value) {
    std::unique_lock hold(m_lock);
    m_values[key.Index()].text.SetFromString(value);
}

// Replaces the whole list, even for a key whose reload only adds names. Lists equal but for letter
// case leave the stored one untouched.
void QZEngineConfSupplier::SetValues(QZEngineKey key, StringList const& values) {
    std::unique_lock hold(m_lock);
    if (!AreListsEqual(m_values[key.Index()].values, values))
        m_values[key.Index()].values = values;
}

SQZGLogRetentionParms QZEngineConfSupplier::GetLogRetentionParms() const {
    SQZGLogRetentionParms retention;
    // The casts keep a number only while it is not negative: -1 would turn into the largest 64-bit
    // value.
    retention.m_nSizeLimitMB = static_cast<uint64_t>(Number("LogRetentionOnSizeMB"));
    retention.m_nRecyclePeriodMinutes =
        static_cast<uint64_t>(Number("LogRetentionOnTimeIntervalMinutes"));
    return retention;
}

// Adds level 1 to the stored KeywardDebugLevels unless it is there already: a list of 2 becomes
// 2,1, and a second call changes nothing. The services are not told from here, and a later reload
// can replace the list, the added level included, with the file's own.
void QZEngineConfSupplier::AddExceptionsDebugLevel() {
    std::unique_lock hold(m_lock);
    StringList& levels = m_values[QZEngineKey("KeywardDebugLevels").Index()].values;
    for (Stringic const& level : levels)
        if (level.ToLowerCase() == MuscleString("1"))
            return;
    levels.emplace_back("1");
}

int QZEngineConfSupplier::GetRUXCacheRefreshInterval() const {
    std::shared_lock hold(m_lock);
    return m_nRUXCacheRefreshInterval;
}

void QZEngineConfSupplier::SetRUXCacheRefreshInterval(int value) {
    std::unique_lock hold(m_lock);
    m_nRUXCacheRefreshInterval = value;
}

CQZGUnixFSFileName QZEngineConfSupplier::GetLocalOverridesFileName() const {
    std::shared_lock hold(m_lock);
    return m_localOverridesFileName;
}

// Replaces the default local_overrides.conf. The name has no row in the key table, so reloads do
// not touch it and the listing does not show it.
void QZEngineConfSupplier::SetLocalOverridesFileName(MuscleString const& value) {
    std::unique_lock hold(m_lock);
    m_localOverridesFileName.SetFromString(value);
}

CQZGUnixFSFileName QZEngineConfSupplier::GetConfigurationCacheFileName() const {
    std::shared_lock hold(m_lock);
    return m_configurationCacheFileName;
}

// As with the overrides name, only this setter changes the value after construction.
void QZEngineConfSupplier::SetConfigurationCacheFileName(MuscleString const& value) {
    std::unique_lock hold(m_lock);
    m_configurationCacheFileName.SetFromString(value);
}
