#include "Nimbet/NimbetServer/CQZSVault.h"

#include <sys/stat.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmAttrs.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileProxy.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultDistributedVaultsConnectionMgr.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSClock.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetServer/CQZSVault";
constexpr char kInvalidVaultChars[] = "~!@#$%^&*()[]{}/\\';:,.<>";

// The path of a key of the file's top level.
MuscleString KeyPath(char const* key) {
    return MuscleString((std::string("\\") + key).c_str());
}

void Prepare(Stringic const& vault, int line) {
    CQZGLogsMgr::GetInstance()->PrepareWriter(MuscleString("Nimb"), MuscleString("CQZSVault"),
                                              MuscleString(kSourceFile), line, Stringic(), vault,
                                              Stringic(), MuscleString());
}

// The parameter layer's reason, with the value of a secret key left out:
// the layer's texts quote the offending value.
std::string SafeReason(CQZGParmsException const& e) {
    std::string const& message = e.GetMessage();
    for (char const* secret : {"<ProxyPassword>"}) {
        std::size_t const at = message.find(secret);
        if (at != std::string::npos)
            return message.substr(0, at) + secret + " has a value that is not valid";
    }
    return message;
}

using WriteHold = CQZSVaultWriteHold;
using ReadHold = CQZSVaultReadHold;

}  // namespace

CQZSVault::CQZSVault(Stringic const& name, CQZGUnixFSFileName const& confFile)
    : m_Name(name), m_ConfFile(confFile) {
    m_ConnectionMgrs.push_back(std::make_unique<CQZSVaultConnectionMgr>(this));
    m_pConnectionMgr = m_ConnectionMgrs.back().get();
    LogLine(__LINE__, 8, "Vault [%s] added successfully.", m_Name.Cstr());
}

CQZSVault::CQZSVault(SQZGVaultDetails const& details)
    : m_Name(details.VaultName), m_DefinedFromDetails(1), m_Details(details) {
    m_ConnectionMgrs.push_back(std::make_unique<CQZSVaultConnectionMgr>(this));
    m_pConnectionMgr = m_ConnectionMgrs.back().get();
    LogLine(__LINE__, 8, "Vault [%s] added successfully.", m_Name.Cstr());
}

CQZSVault::~CQZSVault() {
    m_bSuffixesCached = false;
    LogLine(__LINE__, 8, "Vault [%s] deleted successfully.", m_Name.Cstr());
}

void CQZSVault::LogLine(int line, unsigned long categories, char const* format, ...) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    if (!logs->WouldWrite(categories))
        return;
    Prepare(m_Name, line);
    va_list args;
    va_start(args, format);
    logs->Write(categories, 0, format, args);
    va_end(args);
}

// ---- The definition file -------------------------------------------------------------

CQZGParmsDescriptor* CQZSVault::GetVaultConfDescriptor() {
    static std::once_flag once;
    static CQZGParmsDescriptor* descriptor = nullptr;
    std::call_once(once, [] {
        auto* d = new CQZGParmsDescriptor(Stringic("Vault.conf"));
        auto text = [d](char const* name, bool mandatory, std::uint64_t maxLength, bool spaces) {
            CQZGParmStringAttr* attr = d->AddStringParm(Stringic(name), mandatory);
            if (maxLength != 0)
                attr->SetMaxLength(maxLength);
            if (spaces)
                attr->SetAllowSpaces();
            return attr;
        };
        text("Vault", true, 255, true)->SetInvalidChars(MuscleString(kInvalidVaultChars));
        d->AddIPParm(Stringic("Address"), true, true)->SetMaxValues(CQZSVault::kMaxAddresses);
        d->AddNumericParm(Stringic("Port"), false, 1, 65535, 1858);
        d->AddNumericParm(Stringic("Timeout"), false, 0, 32767, 30);
        d->AddNumericParm(Stringic("SwitchVaultAddressTimeout"), false, 0, 32767, 3);
        text("VaultDN", false, 511, true);
        text("NTAuthAgentName", false, 255, true);
        text("NTAuthAgentKeyFile", false, 255, true);
        d->AddChoiceParm(Stringic("ProxyType"), false, Stringic(EQZGProxyType::GetChoicesStr()),
                         Stringic("NOPROXY"));
        d->AddIPParm(Stringic("ProxyAddress"), false, true);
        d->AddNumericParm(Stringic("ProxyPort"), false, 1, 65535, 8080);
        text("ProxyCredentials", false, 255, true);
        text("ProxyUser", false, 255, true);
        text("ProxyPassword", false, 255, false);
        text("ProxyAuthDomain", false, 255, true);
        d->AddYesNoParm(Stringic("BehindFirewall"), false, false);
        d->AddYesNoParm(Stringic("UseOnlyHTTP1"), false, false);
        d->AddNumericParm(Stringic("NumOfRecordsPerSend"), false, 15, 65535, 300);
        d->AddNumericParm(Stringic("NumOfRecordsPerChunk"), false, 15, 65535, 60);
        d->AddNumericParmFlagged(Stringic("ReconnectPeriod"), false, -1, 32767, -1);
        d->AddYesNoParm(Stringic("EnhancedSSL"), false, false);
        d->AddYesNoParm(Stringic("PreAuthSecuredSession"), false, false);
        d->AddYesNoParm(Stringic("TrustSSC"), false, false);
        d->AddYesNoParm(Stringic("AllowSSCFor3PartyAuth"), false, false);
        text("CTLFileName", false, 0, false);
        d->AddChoiceParm(Stringic("DistributedVaults"), false,
                         Stringic(EQZGDistributedVaults::GetChoicesStr()), Stringic("NO"));
        d->AddNumericParm(Stringic("FailbackInterval"), false, 30, 65535, 1800);
        descriptor = d;
    });
    return descriptor;
}

namespace {

// The definition file's stream: one syntax for every reader of the file.
// Strict: a key that no reader declares (a misspelt "Timeout") is refused at
// its line (code 23) instead of leaving the key's default in use unseen.
std::unique_ptr<CQZGParmsStreamFile> DefinitionStream(CQZGUnixFSFileName const& path) {
    auto stream = std::make_unique<CQZGParmsStreamFile>(
        MuscleString("Vault.conf"), MuscleString(path.Cstr()), MuscleString("="),
        MuscleString(",;"), MuscleString("#"), MuscleString("["), MuscleString("]"),
        MuscleString(""), MuscleString(""), false, true);
    stream->SetDescriptor(CQZSVault::GetVaultConfDescriptor());
    return stream;
}

// The keys a load of the definition file found given again. The proxy's
// password is a secret: a repeat of it is named, its value never written.
std::vector<std::string> RepeatWarnings(CQZGParmsStreamFile const& stream) {
    return stream.RepeatedParameterWarnings({Stringic("ProxyPassword")});
}

}  // namespace

std::vector<std::string> CQZSVault::DefinitionFileWarnings(CQZGUnixFSFileName const& path) {
    try {
        std::unique_ptr<CQZGParmsStreamFile> const stream = DefinitionStream(path);
        stream->Load();
        return RepeatWarnings(*stream);
    } catch (CQZGParmsException const&) {
        return {};
    }
}

void CQZSVault::WarnAboutFileMode() {
    struct stat info {};
    if (::stat(m_ConfFile.Cstr(), &info) != 0)
        return;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        LogLine(__LINE__, 1,
                "Vault [%s] configuration file (%s) may be read by its group or by others; only "
                "its owner should read it.",
                m_Name.Cstr(), m_ConfFile.Cstr());
}

long CQZSVault::LoadConfFile(destructablestring const& proxyPassword) {
    LogLine(__LINE__, 8, "Loading vault [%s] conf file [%s]...", m_Name.Cstr(), m_ConfFile.Cstr());
    if (m_DefinedFromDetails != 0)
        return 0;
    CQZGError& errors = g_ThreadError.GetRef();
    if (m_pStream == nullptr)
        m_pStream = DefinitionStream(m_ConfFile);
    auto parmsFailure = [&](char const* code, CQZGParmsException const& e) {
        Prepare(m_Name, __LINE__);
        long const number = errors.SetError(code, m_Name.Cstr(), m_ConfFile.Cstr());
        errors.SetError("QZSPR001E", e.GetFileName().c_str(), e.GetLine(), SafeReason(e).c_str());
        return number;
    };
    try {
        m_pStream->ClearSections();
        m_pStream->Load();
    } catch (CQZGParmsException const& e) {
        return parmsFailure("QZSVM004E", e);
    }
    long result = 0;
    try {
        result = m_pStream->CheckValid();
    } catch (CQZGParmsException const& e) {
        return parmsFailure("QZSVM002E", e);
    }
    WarnAboutFileMode();
    CQZGParmsStreamFile& file = *m_pStream;
    SQZGVaultDetails details = m_Details;
    Stringic fileName;
    file.GetStringValue(MuscleString("\\Vault"), fileName);
    if (!(fileName == m_Name) && m_Name.Length() != 0) {
        Prepare(m_Name, __LINE__);
        result = errors.SetError("QZSVM001W", m_Name.Cstr(), m_ConfFile.Cstr());
    }
    details.VaultName = fileName;

    Stringic modeText;
    std::uint8_t mode = EQZGDistributedVaults::eNO;
    if (file.GetStringValue(MuscleString("\\DistributedVaults"), modeText) == 0)
        if (auto const* row = EQZGDistributedVaults::FromString(modeText.Cstr()))
            mode = static_cast<std::uint8_t>(row->value);

    // A fresh address list: a reload applies the file's list as it is now.
    std::vector<CQZGIP> addresses;
    CQZGParmValue* addressValue = file.FindValue(MuscleString("\\Address"));
    unsigned long const count = addressValue != nullptr ? addressValue->GetValuesCount() : 0;
    if (count > kMaxAddresses) {
        Prepare(m_Name, __LINE__);
        return errors.SetError("QZSVM034E", m_Name.Cstr(), static_cast<int>(kMaxAddresses));
    }
    for (unsigned long i = 1; i <= count; ++i) {
        CQZGIP address;
        if (file.GetIPValue(MuscleString("\\Address"), i, address) == 0)
            addresses.push_back(address);
    }
    if (addresses.empty()) {
        Prepare(m_Name, __LINE__);
        return errors.SetError("QZSVM033E", m_Name.Cstr());
    }

    auto number = [&](char const* key, auto& out) {
        std::int64_t value = 0;
        if (file.GetNumericValue(KeyPath(key), value) == 0)
            out = static_cast<std::remove_reference_t<decltype(out)>>(value);
    };
    auto yesNo = [&](char const* key, bool& out) {
        bool value = false;
        if (file.GetYesNoValue(KeyPath(key), value) == 0)
            out = value;
    };
    auto string = [&](char const* key, Stringic& out) {
        Stringic value;
        out = file.GetStringValue(KeyPath(key), value) == 0 ? value : Stringic();
    };
    number("Port", details.Port);
    number("Timeout", details.Timeout);
    number("SwitchVaultAddressTimeout", details.SwitchVaultAddressTimeout);
    string("VaultDN", details.VaultDN);
    string("NTAuthAgentName", details.NTAuthAgentName);
    string("NTAuthAgentKeyFile", details.NTAuthAgentKeyFile);
    details.ProxyType = EQZGProxyType::eNOPROXY;
    Stringic proxyType;
    if (file.GetStringValue(MuscleString("\\ProxyType"), proxyType) == 0)
        if (auto const* row = EQZGProxyType::FromString(proxyType.Cstr()))
            details.ProxyType = static_cast<std::uint32_t>(row->value);
    details.ProxyAddress = CQZGIP();
    file.GetIPValue(MuscleString("\\ProxyAddress"), details.ProxyAddress);
    number("ProxyPort", details.ProxyPort);
    string("ProxyUser", details.ProxyUser);
    {
        destructablestring secret;
        file.GetStringValue(MuscleString("\\ProxyPassword"), secret);
        details.ProxyPwd = secret;
    }
    string("ProxyAuthDomain", details.ProxyDomainName);
    string("ProxyCredentials", details.ProxyCredentials);
    yesNo("BehindFirewall", details.bBehindFirewall);
    yesNo("UseOnlyHTTP1", details.bUseOnlyHTTP1_0);
    number("NumOfRecordsPerSend", details.NumOfRecordsPerSend);
    number("NumOfRecordsPerChunk", details.NumOfRecordsPerChunk);
    number("ReconnectPeriod", details.ReconnectPeriod);
    yesNo("EnhancedSSL", details.bEnhancedSSL);
    yesNo("PreAuthSecuredSession", details.bPreAuthSecuredSession);
    yesNo("TrustSSC", details.bTrustSSC);
    yesNo("AllowSSCFor3PartyAuth", details.bAllowSSCFor3PartyAuth);
    string("CTLFileName", details.CTLFileName);
    std::uint64_t failback = 1800;
    number("FailbackInterval", failback);

    if (long const check = CheckKeys(details, proxyPassword); check != 0)
        return check;
    if (details.ProxyType != EQZGProxyType::eNOPROXY && details.ProxyCredentials.Length() != 0)
        if (long const proxy = LoadProxyCredentials(details); proxy != 0)
            return proxy;
    if (details.bTrustSSC)
        LogLine(__LINE__, 1,
                "Vault [%s] accepts a self-signed Vault certificate (TrustSSC=Yes); a pinned "
                "certificate list (CTLFileName) should be used instead.",
                m_Name.Cstr());

    // Publish: the details, the list and a new connection manager, under the
    // Vault's write lock; the replaced manager stays alive with the Vault.
    // A distributed Vault's configured address is its SRV name: the table
    // is what its look-up finds.
    bool const byDns = mode == EQZGDistributedVaults::eYES;
    std::unique_ptr<ICQZSVaultConnectionMgr> manager;
    if (byDns)
        manager = std::make_unique<CQZSVaultDistributedVaultsConnectionMgr>(this);
    else
        manager = std::make_unique<CQZSVaultConnectionMgr>(this);
    CQZGIP const srvName = addresses.front();
    {
        WriteHold hold(*this);
        m_Details = details;
        m_DistributedMode = mode;
        m_FailbackInterval = failback;
        m_Addresses = byDns ? std::vector<CQZGIP>() : std::move(addresses);
        m_ConnectionMgrs.push_back(std::move(manager));
        m_pConnectionMgr = m_ConnectionMgrs.back().get();
    }
    if (byDns)
        if (long const found = GetConnectionMgr()->AddAddress(srvName); found != 0)
            return found < 0 ? found : -1;
    CQZGIP current;
    GetActiveAddress(current);
    LogLine(__LINE__, 8, "Vault [%s] conf file loaded successfully. Vault address = [%s].",
            m_Name.Cstr(), current.GetValue().Cstr());
    return result;
}

long CQZSVault::CheckKeys(SQZGVaultDetails& details, destructablestring const& proxyPassword) {
    CQZGError& errors = g_ThreadError.GetRef();
    char const* name = m_Name.Length() != 0 ? m_Name.Cstr() : details.VaultName.Cstr();
    bool const proxy = details.ProxyType != EQZGProxyType::eNOPROXY;
    auto fail = [&](char const* code, bool withName) {
        Prepare(m_Name, __LINE__);
        return withName ? errors.SetError(code, name) : errors.SetError(code);
    };
    if (details.bTrustSSC && !details.bPreAuthSecuredSession)
        return fail("QZSVM042E", true);
    if (details.bAllowSSCFor3PartyAuth && (!details.bPreAuthSecuredSession || !details.bTrustSSC))
        return fail("QZSVM041E", true);
    if (proxy && details.bBehindFirewall)
        return fail("QZSVM031E", true);
    if (proxy && details.ProxyAddress.GetValue().Length() == 0)
        return fail("QZSVM032E", true);
    if (proxyPassword.Length() != 0) {
        if (!proxy)
            return fail("QZSVM038E", false);
        if (details.ProxyPwd.Length() != 0)
            return fail("QZSVM036E", false);
        if (details.ProxyCredentials.Length() != 0)
            return fail("QZSVM037E", false);
        if (details.ProxyUser.Length() == 0)
            return fail("QZSVM039E", false);
        details.ProxyPwd = proxyPassword;
    }
    return 0;
}

long CQZSVault::LoadProxyCredentials(SQZGVaultDetails& details) {
    CQZGError& errors = g_ThreadError.GetRef();
    CQZGCredFileFactory factory;
    CQZGCredFile* loaded = nullptr;
    CQZGUnixFSFileName const path(details.ProxyCredentials.Cstr());
    factory.LoadCredFile(path, loaded, false, nullptr, false);
    std::unique_ptr<CQZGCredFile> file(loaded);
    if (file == nullptr) {
        Prepare(m_Name, __LINE__);
        return errors.SetError("QZSVM024E", details.ProxyCredentials.Cstr());
    }
    auto* proxyFile = file->GetCredFileType() == EQZGCredFileTypes::eProxy
                          ? dynamic_cast<CQZGCredFileProxy*>(file.get())
                          : nullptr;
    if (proxyFile == nullptr || proxyFile->Deserialize() != 0) {
        Prepare(m_Name, __LINE__);
        return errors.SetError("QZSVM025E", details.ProxyCredentials.Cstr());
    }
    details.ProxyUser = Stringic(proxyFile->GetProxyUser().GetUTF8());
    proxyFile->SetVerificationAttributes(CredFileVerificationAttributes());
    proxyFile->LoadVerificationAttributes();
    destructablestring secret;
    long const rc = proxyFile->GetProxyPassword(secret);
    details.ProxyPwd = secret;
    if (rc != 0)
        return rc;
    details.ProxyDomainName = proxyFile->GetProxyAuthDomain();
    return 0;
}

// ---- Addresses and status ----------------------------------------------------------------------

long CQZSVault::GetActiveAddress(CQZGIP& address) {
    return GetConnectionMgr()->GetCurrentAddress(address);
}

long CQZSVault::GetAddresses(SQZGIpAddressesList& list) {
    {
        ReadHold hold(*this);
        for (CQZGIP const& address : m_Addresses)
            list.IPs.push_back(new CQZGIP(address));
        if (!m_Addresses.empty())
            return 0;
    }
    Prepare(m_Name, __LINE__);
    return g_ThreadError.GetRef().SetError("QZSVM033E", m_Name.Cstr());
}

bool CQZSVault::HasAddress(MuscleString const& address) {
    ReadHold hold(*this);
    Stringic const wanted(address.Cstr());
    for (CQZGIP const& held : m_Addresses)
        if (held.GetValue() == wanted)
            return true;
    return false;
}

std::uint32_t CQZSVault::GetAddressesCount() {
    ReadHold hold(*this);
    return static_cast<std::uint32_t>(m_Addresses.size());
}

bool CQZSVault::GetCachedSuffixes(std::vector<FileTypeSuffixItem>& suffixes) {
    if (!m_bSuffixesCached)
        return false;
    std::int64_t lifetime = 600;
    if (CQZSVaultAgentMgr::IsInitialized())
        lifetime = CQZSVaultAgentMgr::GetInstance()->GetInfraGlobal().lVirusFreeSuffixesCacheTime;
    if (CQZSClock::Now().uSeconds() > m_CacheTime.uSeconds() + lifetime * 1000000)
        return false;
    suffixes = m_CachedSuffixes;
    return true;
}

void CQZSVault::SetCachedSuffixes(std::vector<FileTypeSuffixItem> const& suffixes) {
    m_CachedSuffixes = suffixes;
    m_CacheTime = CQZSClock::Now();
    m_bSuffixesCached = true;
}

void CQZSVault::SetConnectionStatus(std::uint8_t status) {
    std::uint8_t old;
    {
        WriteHold hold(*this);
        old = m_ConnectionStatus;
        m_ConnectionStatus = status;
    }
    if (old == status || !CQZSVaultAgentMgr::IsInitialized())
        return;
    if (QZSVaultStatusChangeCallback callback =
            CQZSVaultAgentMgr::GetInstance()->GetStatusChangeCallback()) {
        stVaultStatusChangeDetails details;
        details.bNewStatus = status;
        callback(details);
    }
}

std::uint8_t CQZSVault::GetConnectionStatus() {
    ReadHold hold(*this);
    return m_ConnectionStatus;
}

void CQZSVault::SetConnectionMgrState(std::uint8_t state) {
    GetConnectionMgr()->SetState(state);
}

void CQZSVault::InitConnectionMgr() {
    GetConnectionMgr()->Init();
}

ICQZSVaultConnectionMgr* CQZSVault::GetConnectionMgr() {
    ReadHold hold(*this);
    return m_pConnectionMgr;
}

// ---- The fixed address list
// ------------------------------------------------------------------------

long CQZSVaultConnectionMgr::GetCurrentAddress(CQZGIP& address) {
    {
        ReadHold hold(*m_pVault);
        std::vector<CQZGIP> const& list = m_pVault->AddressesLocked();
        if (!list.empty()) {
            address = list[*GetCurrentIndex() % list.size()];
            return 0;
        }
    }
    Prepare(m_pVault->GetName(), __LINE__);
    return g_ThreadError.GetRef().SetError("QZSVM033E", m_pVault->GetName().Cstr());
}

long CQZSVaultConnectionMgr::GetFirstAddress(CQZGIP& address) {
    WriteHold hold(*m_pVault);
    std::vector<CQZGIP> const& list = m_pVault->AddressesLocked();
    // The cycle that begins here comes back to this address.
    m_StartIndex = *GetCurrentIndex();
    address = list.empty() ? CQZGIP() : list[m_StartIndex % list.size()];
    return list.size() < 2 ? -1 : 0;
}

long CQZSVaultConnectionMgr::GetCycleStartAddress(CQZGIP& address) {
    WriteHold hold(*m_pVault);
    std::vector<CQZGIP> const& list = m_pVault->AddressesLocked();
    if (list.size() < 2)
        return -1;
    SetCurrentIndex(m_StartIndex % static_cast<std::uint32_t>(list.size()));
    address = list[*GetCurrentIndex()];
    return 0;
}

long CQZSVaultConnectionMgr::SwitchAddress(CQZGIP& address, std::uint8_t) {
    CQZGIP from;
    CQZGIP to;
    long result;
    {
        WriteHold hold(*m_pVault);
        std::vector<CQZGIP> const& list = m_pVault->AddressesLocked();
        if (list.size() < 2)
            return -1;
        std::uint32_t& index = *GetCurrentIndex();
        // The switch starts from the address the caller was using.
        for (std::uint32_t i = 0; i < list.size(); ++i)
            if (list[i].GetValue() == address.GetValue()) {
                index = i;
                break;
            }
        index %= static_cast<std::uint32_t>(list.size());
        from = list[index];
        index = (index + 1) % static_cast<std::uint32_t>(list.size());
        to = list[index];
        result = index == m_StartIndex % list.size() ? 1 : 0;
    }
    address = to;
    Prepare(m_pVault->GetName(), __LINE__);
    CQZGLogsMgr::GetInstance()->Write(8, "Vault [%s] switch address from [%s] to [%s].",
                                      m_pVault->GetName().Cstr(), from.GetValue().Cstr(),
                                      to.GetValue().Cstr());
    return result;
}

long CQZSVaultConnectionMgr::AddAddress(CQZGIP const& address) {
    {
        WriteHold hold(*m_pVault);
        std::vector<CQZGIP>& list = m_pVault->AddressesLocked();
        if (list.size() < CQZSVault::kMaxAddresses) {
            list.push_back(address);
            return 0;
        }
    }
    Prepare(m_pVault->GetName(), __LINE__);
    return g_ThreadError.GetRef().SetError("QZSVM034E", m_pVault->GetName().Cstr(),
                                           static_cast<int>(CQZSVault::kMaxAddresses));
}

long CQZSVaultConnectionMgr::ReplaceSingleAddress(CQZGIP const& address) {
    {
        WriteHold hold(*m_pVault);
        std::vector<CQZGIP>& list = m_pVault->AddressesLocked();
        if (list.size() == 1) {
            list[0] = address;
            Prepare(m_pVault->GetName(), __LINE__);
            CQZGLogsMgr::GetInstance()->Write(8, "Vault [%s] Address #%d = %s",
                                              m_pVault->GetName().Cstr(), 1,
                                              address.GetValue().Cstr());
            return 0;
        }
    }
    Prepare(m_pVault->GetName(), __LINE__);
    return g_ThreadError.GetRef().SetError("QZSVM040E", 2);
}
