/*
 * Fills four groups of settings from a parameter stream and answers lookups on them, each group
 * behind its own lock so that reloading one does not hold up readers of another. ReadParameters
 * drives the load: the main pass reads the two plain values and the shells, then the wrappers and
 * the relays follow. Wrappers and shells are rebuilt in place under an exclusive lock, while
 * relays are parsed into local maps and swapped in at the end. The getters take the matching lock
 * shared and return plain results; only the shell set is handed out by reference, so its lock is
 * left to the caller.
 */
#include "QZZELLib/QZZELConfSupplier.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWHold.h"
#include "OSObjects/CQZGOSOShellRows.h"
#include "QZProviderEngine/QZConfSingleton.h"
#include "QZProviderEngine/QZEngineConfLoader.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"
#include "QZZELLib/QZZELConfLoader.h"

Stringic const QZZELConfSupplier::COLLECTION_TITLE("ZEL Parameters: ");

namespace {

using L = QZZELConfLoader;
std::atomic<QZZELConfSupplier*> g_instance{nullptr};
std::mutex g_creation;

}  // namespace

QZZELConfSupplier* QZZELConfSupplier::GetInstance() {
    // The lambda is written inside a member function, which lets it call the protected
    // constructor.
    return QZCreateOnce(g_instance, g_creation, []() { return new QZZELConfSupplier(); });
}

bool QZZELConfSupplier::ReadParameters(CQZGParmsStream* stream, bool) {
    ReadMainParameters(stream);
    ReadTrustedWrappers(stream);
    ReadTrustedRelays(stream);
    return true;
}

void QZZELConfSupplier::ReadMainParameters(CQZGParmsStream* stream) {
    bool block = false;
    // Only a zero result stores the value. Otherwise the field keeps what it had, which before the
    // first successful read is the default from the key's row.
    if (stream->GetYesNoValue(L::Path(QZZELKey("BlockRequestOnPasswordChange")), block) == 0) {
        // Taken after the stream has been read, so the getters wait for one assignment and not for
        // the lookup.
        std::unique_lock hold(m_valuesLock);
        m_bBlockRequestOnPasswordChange = block;
    }
    int64_t interval = 0;
    if (stream->GetNumericValue(L::Path(QZZELKey("PasswordChangeCheckInterval")), interval) == 0) {
        std::unique_lock hold(m_valuesLock);
        m_nPasswordChangeCheckInterval = static_cast<int>(interval);
    }
    ReadTrustedShells(stream);
}

void QZZELConfSupplier::ReadTrustedWrappers(CQZGParmsStream* stream) {
    // Held from the clear to the last insert. If it were released in between,
    // IsTrustedWrapperListEmpty could report an empty list in the middle of a reload.
    std::unique_lock hold(m_wrappersLock);
    m_trustedWrappers.clear();
    // The keys are numbered from 1 and gaps are allowed: with only keys 1 and 3 set, both hashes
    // are added and 2 is skipped.
    for (int i = 1; i <= L::MAX_TRUSTED_WRAPPERS_ALLOWED; ++i) {
        MuscleString hash;
        stream->GetStringValue(QZEngineConfLoader::Path(
                                   L::SECTION_NAME_PROVIDER_TRUSTED_CLI_WRAPPERS, L::WrapperKey(i)),
                               hash);
        if (hash.Length() == 0)
            continue;
        QZEngineLog(QZEngineDaemonServices::LOG_CATEGORY_TRACE, true, "STATIC", __FILE__, __LINE__,
                    "296I Adding %s to the TrustedCliWrappers list", hash.Cstr());
        m_trustedWrappers.insert(Stringic(hash));
    }
}

void QZZELConfSupplier::ReadTrustedShells(CQZGParmsStream* stream) {
    CQZGRWHold hold(m_shellsLock, CQZGRWHold::kWrite);
    m_trustedShells.clear();
    CQZGParmValue const* const value = stream->FindValue(L::Path(QZZELKey("TrustedCLIShells")));
    // One configured value is enough to drop the built-in list. The return below is taken even if
    // none of the values could be read, and the set then stays empty.
    if (value != nullptr && value->GetValuesCount() > 0) {
        // GetStringValue counts values from 1, hence the inclusive upper bound.
        for (unsigned long i = 1; i <= value->GetValuesCount(); ++i) {
            MuscleString shell;
            if (value->GetStringValue(i, shell) == 0)
                m_trustedShells.insert(Stringic(shell));
        }
        return;
    }
    for (std::string const& shell : CQZGOSOBuiltInTrustedShells())
        m_trustedShells.insert(Stringic(shell.c_str()));
}

void QZZELConfSupplier::PrintParameters(StringList& lines) {
    if (QZEngineDaemonServices::Get()->IsZELMode())
        lines.push_back(COLLECTION_TITLE);
}

bool QZZELConfSupplier::GetBlockRequestOnPasswordChange() const {
    std::shared_lock hold(m_valuesLock);
    return m_bBlockRequestOnPasswordChange;
}

int QZZELConfSupplier::GetPasswordChangeCheckInterval() const {
    std::shared_lock hold(m_valuesLock);
    return m_nPasswordChangeCheckInterval;
}

bool QZZELConfSupplier::IsTrustedWrapper(Stringic const& hash) const {
    std::shared_lock hold(m_wrappersLock);
    return m_trustedWrappers.count(hash) != 0;
}

bool QZZELConfSupplier::IsTrustedWrapperListEmpty() const {
    std::shared_lock hold(m_wrappersLock);
    return m_trustedWrappers.empty();
}

namespace {

// Blank text returns early because substr with a start of npos would throw. For a space, a tab,
// "AppA" and a space, first is 2 and the last non-blank is 5, so 5 - 2 + 1 = 4 characters are
// kept.
std::string Trimmed(std::string const& text) {
    size_t const first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Refusing ":" catches a second separator: "A:B:C" is split at the first colon into "A" and "B:C",
// and the second part fails here.
bool IsPlainName(std::string const& name) {
    return !name.empty() && name.find_first_of("*?:") == std::string::npos;
}

}  // namespace

// Works on local maps throughout, so lookups keep using the previous relays until the swap at the
// end.
void QZZELConfSupplier::ReadTrustedRelays(CQZGParmsStream* stream) {
    std::map<Stringic, TextSet> relays;
    std::map<int, std::string> entries;
    for (int i = 1; i <= L::MAX_TRUSTED_RELAYS; ++i) {
        CQZGParmValue const* const value = stream->FindValue(
            QZEngineConfLoader::Path(L::SECTION_NAME_TRUSTED_RELAYS, L::RelayKey(i)));
        if (value == nullptr || value->GetValuesCount() == 0)
            continue;
        // The list's first value holds "<relay>:<first remote>".
        std::vector<std::string> texts;
        for (unsigned long n = 1; n <= value->GetValuesCount(); ++n) {
            MuscleString text;
            value->GetStringValue(n, text);
            // A value that is blank after trimming stays in the list, so the check below refuses
            // the whole entry instead of quietly losing one remote.
            texts.push_back(Trimmed(text.Cstr()));
        }
        // There is a first element, since keys without values were skipped above. With the values
        // "A : B" and "C", relay becomes "A" and texts becomes "B", "C". Without a colon relay
        // stays empty, which makes the entry invalid.
        size_t const colon = texts.front().find(':');
        std::string const relay =
            colon == std::string::npos ? "" : Trimmed(texts.front().substr(0, colon));
        if (colon != std::string::npos)
            texts.front() = Trimmed(texts.front().substr(colon + 1));
        // One bad name rejects the entry as a whole; nothing has been put into the maps for this
        // key yet.
        bool valid = IsPlainName(relay);
        for (std::string const& remote : texts)
            valid = valid && IsPlainName(remote);
        if (!valid) {
            QZEngineLog(QZEngineDaemonServices::LOG_CATEGORY_TRACE |
                            QZEngineDaemonServices::LOG_CATEGORY_ERRORS,
                        true, "STATIC", __FILE__, __LINE__,
                        "332W Parameter [%s] is not \"<relaying AppID>:<remote AppID>[,...]\" "
                        "with names only: it is ignored",
                        L::RelayKey(i).Cstr());
            continue;
        }
        std::string entry = relay + ":";
        // Keys naming the same relay add up: "A:B" under key 1 and "A:C" under key 2 let A relay
        // for both B and C, while entries keeps the two lines apart.
        for (std::string const& remote : texts) {
            relays[Stringic(relay.c_str())].insert(Stringic(remote.c_str()));
            // The text ends in ":" only before the first remote, as names cannot contain one: "A:"
            // grows to "A:B" and then "A:B,C".
            entry += (entry.back() == ':' ? "" : ",") + remote;
        }
        entries[i] = entry;
    }
    // Both maps change under one hold, so the listing matches what IsTrustedRelay answers. The
    // lock is declared after the local maps and is therefore released before the old contents are
    // freed.
    std::unique_lock hold(m_relaysLock);
    m_trustedRelays.swap(relays);
    m_relayEntries.swap(entries);
}

bool QZZELConfSupplier::IsTrustedRelay(Stringic const& relay, Stringic const& remote) const {
    std::shared_lock hold(m_relaysLock);
    // An unknown relay is answered with false through find; indexing the map would insert an empty
    // entry and is not possible on a const map.
    auto const found = m_trustedRelays.find(relay);
    return found != m_trustedRelays.end() && found->second.count(remote) != 0;
}

void QZZELConfSupplier::PrintTrustedRelays(StringList& lines) const {
    std::shared_lock hold(m_relaysLock);
    lines.push_back(Stringic("[TrustedRelays]"));
    // The map is ordered by key number, so the lines come out ascending and keep their numbers: if
    // key 2 was refused, 1 is followed by 3.
    for (auto const& [number, entry] : m_relayEntries) {
        std::string line = std::string(L::RelayKey(number).Cstr()) + "=" + entry;
        lines.push_back(Stringic(line.c_str()));
    }
}
