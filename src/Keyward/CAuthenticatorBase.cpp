#include "Keyward/CAuthenticatorBase.h"

#include "QZProviderEngine/CKWDExceptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "Keyward/CKWDAuthPathValue.h"
#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/KWDAncestry.h"
#include "Keyward/KWDCallerCheck.h"
#include "KeywardProtocol/CKWDCryptoUtils.h"
#include "KeywardProtocol/CKWDRequestBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZCallerFacts/QZCallerReader.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"

namespace {

// Requirements by the metadata text they were loaded from, oldest first out.
struct RequirementsByText {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<CKWDAuthRequirements const>> byText;
    std::deque<std::string> order;
};

RequirementsByText& Kept() {
    static RequirementsByText* const kept = new RequirementsByText();
    return *kept;
}

std::shared_ptr<CKWDAuthRequirements const> KeptRequirements(std::string const& metadata) {
    RequirementsByText& kept = Kept();
    {
        std::lock_guard<std::mutex> hold(kept.lock);
        auto const found = kept.byText.find(metadata);
        if (found != kept.byText.end())
            return found->second;
    }
    // Loaded outside the lock: two first requests may both load it.
    auto loaded = std::make_shared<CKWDAuthRequirements>();
    loaded->LoadFromMetadata(Stringic(metadata.c_str()));
    std::lock_guard<std::mutex> hold(kept.lock);
    if (kept.byText.emplace(metadata, loaded).second) {
        kept.order.push_back(metadata);
        if (kept.order.size() > CAuthenticatorBase::kKeptRequirements) {
            kept.byText.erase(kept.order.front());
            kept.order.pop_front();
        }
    }
    return loaded;
}

constexpr char kUnit[] = "Keyward/Keyward/AuthenticatorBase";

// A file named by a call-stack frame, opened without following a link and
// without waiting, that must be a regular file the calling process maps
// (its maps name the file's device and inode; read by a reader process,
// QZCallerReader, whose trip ends with `pin`'s process).
class MappedFile {
public:
    MappedFile(int pid, MuscleString const& path, CQZGOSOProcessPin const* pin)
        : m_file(path.Cstr(), CKWDOpenedFile::Links::Refuse) {
        if (!m_file.IsOpen() || !QZCallerReader::Maps(pid, m_file.Device(), m_file.Inode(), pin))
            KWD_AUTH_RAISE(CKWDKeywardUnverifiedCallStack, kKWDAuthStaticClass, -1,
                           "Call stack file [%s] is not a file of the calling process",
                           ShownField(path.Cstr()).c_str());
    }

    // Whether it is that opened file.
    bool Is(CKWDOpenedFile const& other) const { return other.Is(m_file.Device(), m_file.Inode()); }
    // The descriptor on exactly this file, wherever its path points meanwhile.
    int Fd() const { return m_file.Fd(); }

private:
    CKWDOpenedFile m_file;
};

// The requirement whose values name the caller's own user
// (KWDRequirementKind::namesOwnUser); null for none.
CKWDAuthElement const* OwnUserRequirement(CKWDAuthRequirements const* requirements) {
    if (requirements != nullptr)
        for (auto const& [type, element] : requirements->GetElements())
            if (element->Kind().namesOwnUser)
                return element.get();
    return nullptr;
}

}  // namespace

CAuthenticatorBase::~CAuthenticatorBase() = default;

void CAuthenticatorBase::Authenticate(CKWDRequestBase& request,
                                      CKWDOMObjectApp const& application) {
    // Read once, before anything can fail: the failure line must not fail
    // itself for a request without an "AppID" descriptor.
    m_appIdForLog.clear();
    CQZGOSODescriptorShortage::Clear();
    if (request.IsDescriptorExist(CKWDRequestBase::APPLICATION_DESCRIPTORS_APP_ID)) {
        std::list<Stringic> const& ids =
            request.GetApplicationDescriptor(CKWDRequestBase::APPLICATION_DESCRIPTORS_APP_ID);
        if (!ids.empty())
            m_appIdForLog = ids.front().Cstr();
    }
    QZ_AUTH_TRACE(typeid(this).name(), "Creating request auth descriptors");
    // The caller's files are hashed for this request only: a hash is given
    // up once the caller has ended or the request's time is up.
    CKWDHashStop const stop(
        [this] { return m_pAuthDescriptors ? RequestGone(*m_pAuthDescriptors) : std::string(); });
    try {
        CreateRequestAuthDescriptors(request);
        CreateApplicationRequirements(application);
        PopulateAuthDescriptors(request);
    } catch (CKWDKeywardUnauthorizedScript const&) {
        throw;
    } catch (CKWDKeywardProcessEventsLost const&) {
        // Not the caller's fault: the daemon lost what it needs to judge it.
        throw;
    } catch (CKWDKeywardFailedToObtainCertificateSN const&) {
        throw;
    } catch (QZPeerProcessSearchTimedOut const& e) {
        // Its own number: the request's time ran out while the processes of
        // the socket's user were searched, which says nothing against the
        // caller (a shortage of the daemon's descriptors is told as such).
        if (CQZGOSODescriptorShortage::Seen())
            Refuse(e);
        throw;
    } catch (CQZGException const& e) {
        Refuse(e);
    }
}

void CAuthenticatorBase::Refuse(CQZGException const& reason) {
    char const* const self = typeid(this).name();
    // The daemon refused a descriptor of its own while it read the caller:
    // nothing is known against the caller, and the client is told at once
    // that the daemon failed. The finding goes to the console with the
    // request's audit, within the bound of the caller's uid.
    bool const shortage = CQZGOSODescriptorShortage::Seen();
    m_finding = KWDCheckFinding{shortage, m_appIdForLog, reason.GetMessage()};
    if (shortage) {
        // The readers a burst started beyond the kept one would hold their
        // descriptors until their idle life is over, while requests are
        // refused for want of them.
        QZCallerReader::EndSpareReaders();
        KWD_AUTH_INTERNAL_ERROR(self, "The daemon ran short of descriptors", 41);
    }
    KWDAuthRaise<CKWDAppAuthenticationFailure>("CKWDAppAuthenticationFailure", self, -1, kUnit,
                                               __LINE__, "087E Application authentication failure");
}

void CAuthenticatorBase::CheckRequirements() {
    char const* const self = typeid(this).name();
    try {
        if (!m_pAuthDescriptors || !m_pAuthRequirements)
            KWD_AUTH_INTERNAL_ERROR(self, "Missing required authentication element", 21);
        // Only complete elements are facts about the caller; a claimed path is not.
        std::vector<Stringic> claimed;
        for (auto const& [type, element] : m_pAuthDescriptors->GetToken()->GetElements())
            if (!element->IsComplete())
                claimed.push_back(type);
        for (Stringic const& type : claimed) {
            QZ_AUTH_TRACE(self, "The %s auth element holds only what the request claims",
                          type.Cstr());
            m_pAuthDescriptors->RemoveElement(type);
        }
        // Every fact has been read: the caller must still be the process
        // that holds the connection, as it was when identified (which
        // also holds for what the audit names).
        m_caller = KWDEstablishedCaller(*m_pAuthDescriptors);
        ConfirmRequestingProcess(
            *m_pAuthDescriptors,
            m_osUserOfCaller ? OwnUserRequirement(m_pAuthRequirements.get()) : nullptr);
        m_pAuthRequirements->Check(m_pAuthDescriptors.get());
    } catch (CQZGException const& e) {
        // The client learns only that it was refused; the reason (the
        // missing type, the path or user found) goes to the log.
        Refuse(e);
    }
}

std::optional<KWDCaller> CAuthenticatorBase::Caller() {
    if (!m_caller && m_pAuthDescriptors)
        m_caller = KWDEstablishedCaller(*m_pAuthDescriptors);
    return m_caller;
}

void CAuthenticatorBase::CreateRequestAuthDescriptors(CKWDRequestBase& request) {
    StartDescriptors(
        request, request.GetApplicationDescriptor(CKWDRequestBase::APPLICATION_DESCRIPTORS_APP_ID));
}

void CAuthenticatorBase::StartDescriptors(CKWDRequestBase const& request,
                                          std::list<Stringic> const& appIds) {
    m_pAuthDescriptors = std::make_unique<CKWDAuthDescriptors>();
    m_pAuthDescriptors->SetAppId(appIds.empty() ? Stringic() : appIds.front());
    m_pAuthDescriptors->SetSocket(request.GetSocket());
    m_pAuthDescriptors->SetSDKType(request.GetSDKType());
}

void CAuthenticatorBase::CreateApplicationRequirements(CKWDOMObjectApp const& application) {
    QZ_AUTH_TRACE(typeid(this).name(), "Creating application auth requirements");
    m_pAuthRequirements = KeptRequirements(application.GetAuthRequire());
}

int CAuthenticatorBase::CallingProcess() {
    if (m_pAuthDescriptors->GetProcessId() == -1) {
        int pid = IdentifyRequestingProcess(*m_pAuthDescriptors);
        // The command-line client runs for the script of its parent shell:
        // only the installed client, and only for a parent whose program
        // was in place before the client was forked.
        m_countedSteps.clear();
        if (m_pAuthDescriptors->GetSDKType() == CKWDRequestBase::SDK_TYPE_OTHER) {
            KWDRequireInstalledClient(pid);
            bool byLineage = false;
            int const parent =
                KWDRequireCountedParent(pid, m_pAuthDescriptors->PeerPin(), &byLineage);
            if (byLineage)
                m_pAuthDescriptors->SetParentByLineage(parent);
            m_countedSteps.emplace_back(pid, parent);
            // A command substitution of the script is the script's shell.
            pid = KWDScriptShellOf(parent, m_countedSteps);
        }
        m_pAuthDescriptors->SetProcessId(pid);
        // The reader reads the code of the caller while this thread reads
        // the request's other facts: CheckRequirements takes the answer
        // where it confirms the caller, as it would ask for it there (the
        // OS-user values it passes once that element was read).
        AskRequestingProcessCode(*m_pAuthDescriptors,
                                 OwnUserRequirement(m_pAuthRequirements.get()));
    }
    return m_pAuthDescriptors->GetProcessId();
}

void CAuthenticatorBase::GetAuthElementFromRequest(CKWDRequestBase& request, Stringic const& type,
                                                   KWDRequirementKind const& kind) {
    char const* const self = typeid(this).name();
    bool const isPath = kind.values == KWDKindValues::kPath;
    bool const isHash = kind.values == KWDKindValues::kHash;
    if (!isPath && !isHash)
        return;
    CKWDCallStack const stack = request.GetStackTrace();
    std::unique_ptr<CKWDAuthElement> element;
    if (!stack.empty()) {
        // A call stack is the client's word; it counts only with a level 0
        // frame whose file is the caller's own image, as the kernel shows it.
        auto const zero = stack.find(0);
        if (zero == stack.end())
            KWD_AUTH_RAISE(CKWDKeywardUnverifiedCallStack, self, -1,
                           "Call stack without a level 0 frame: it does not name the calling "
                           "process's own image");
        int const pid = CallingProcess();
        CKWDOpenedFile const& image = m_pAuthDescriptors->Image().File();
        MuscleString const own = zero->second.GetExecutablePath();
        if (!image.IsOpen())
            KWD_AUTH_RAISE(CKWDKeywardUnverifiedCallStack, self, -1,
                           "The image of the calling process cannot be opened");
        if (!MappedFile(pid, own, m_pAuthDescriptors->PeerPin()).Is(image))
            KWD_AUTH_RAISE(CKWDKeywardUnverifiedCallStack, self, -1,
                           "Call stack level 0 frame [%s] is not the image the calling process "
                           "runs",
                           ShownField(own.Cstr()).c_str());
        // The other frames' files by path (without regard to case; the path
        // as first met wins), the level 0 file left out.
        bool annotated = false;
        for (auto const& [level, frame] : stack)
            annotated = annotated || frame.GetAttributeExists();
        std::map<Stringic, MuscleString> files;
        for (auto const& [level, frame] : stack) {
            MuscleString const path = frame.GetExecutablePath();
            if (level != 0 && Stringic(path) != Stringic(own) &&
                (isPath || !annotated || frame.GetAttributeExists()))
                files.emplace(Stringic(path), path);
        }
        if (isPath) {
            // Level 0 is the one value of the process itself; the other
            // frames name files it maps, which may stand for a caller only
            // where a requirement says "inheritable".
            element = std::make_unique<CKWDAuthElement>(Stringic(kind.type), kind, 0);
            QZ_AUTH_TRACE(self,
                          "An application file path %s without inheritable attribute was "
                          "detected.",
                          own.Cstr());
            element->AddValue(new CKWDAuthPathValue(own, false));
            for (auto const& [key, path] : files) {
                MappedFile verified(pid, path, m_pAuthDescriptors->PeerPin());
                QZ_AUTH_TRACE(self,
                              "An application file path %s with inheritable attribute was "
                              "detected.",
                              path.Cstr());
                element->AddValue(new CKWDAuthPathValue(path, true));
            }
        } else {
            QZ_AUTH_TRACE(self, annotated
                                    ? "The application uses Tolvex Attribute/Annotation for hash "
                                      "calculation purposes."
                                    : "The application doesn't use Tolvex Attribute/Annotation "
                                      "for hash calculation purposes.");
            // Every hash must match: the image's always, the frames' files'
            // beside it, never in its place.
            element = std::make_unique<CKWDAuthElement>(type, kind, 1);
            // Each file whole, whatever its size: a hash the request's
            // caller no longer waits for is given up (CKWDHashStop).
            auto addHash = [&](int fd, MuscleString const& path) {
                MuscleString hash;
                try {
                    // The daemon hashes the file itself: a hash the frame
                    // brings is the client's word, not a fact.
                    hash = GetOpenFileHash(fd, path);
                    QZ_AUTH_TRACE(self,
                                  "For application file \"%s\" the calculated hash is %s "
                                  "(Diagnostic Info: 1)",
                                  path.Cstr(), hash.Cstr());
                } catch (CQZGException const& e) {
                    hash = MuscleString(e.GetMessage().c_str());
                }
                auto* value = new CKWDAuthValue(Stringic(), false);
                value->SetValue(hash);
                element->AddValue(value);
            };
            addHash(image.Fd(), own);
            for (auto const& [key, path] : files) {
                MappedFile verified(pid, path, m_pAuthDescriptors->PeerPin());
                if (!verified.Is(image))
                    addHash(verified.Fd(), path);
            }
        }
    }
    if (element) {
        element->SetComplete(true);
    } else if (m_pAuthDescriptors->GetSDKType() == CKWDRequestBase::SDK_TYPE_CLIENT_LIBRARY) {
        MuscleString const claimed = request.GetExecutablePath();
        if (claimed.Length() > 0) {
            element = std::make_unique<CKWDAuthElement>(type, kind, 0);
            if (isPath)
                element->AddValue(new CKWDAuthPathValue(claimed, false));
            else
                element->AddValue(new CKWDAuthValue(Stringic(claimed), false));
        }
    }
    if (element)
        m_pAuthDescriptors->AddElement(element.release());
}

void CAuthenticatorBase::InvestigateAuthElement(Stringic const& type,
                                                KWDRequirementKind const& kind) {
    CKWDAuthElement* present = m_pAuthDescriptors->FindElement(type);
    if (present != nullptr && present->IsComplete())
        return;
    if (present != nullptr) {
        // Only a claimed executable path makes an incomplete element, and no
        // process is ever taken to run what a request claims.
        m_pAuthDescriptors->RemoveElement(type);
        return;
    }
    CallingProcess();
    bool const isScript = m_pAuthDescriptors->GetSDKType() == CKWDRequestBase::SDK_TYPE_OTHER;
    std::unique_ptr<CKWDAuthElement> found(
        InvestigateProcess(type, kind, m_pAuthDescriptors.get(), kind.levels, isScript));
    // The parent's facts are read: it must still be the client's parent,
    // running what it ran when the client was forked.
    for (auto const& [child, parent] : m_countedSteps)
        KWDConfirmCountedParent(child, parent, m_pAuthDescriptors->PeerPin(),
                                KWDByLineage(*m_pAuthDescriptors, child, parent));
    found->SetComplete(true);
    m_pAuthDescriptors->AddElement(found.release());
    if (kind.namesOwnUser)
        m_osUserOfCaller = true;
}

std::unique_ptr<CKWDAuthElement> CAuthenticatorBase::RelayedElement(
    Stringic const& type, KWDRequirementKind const& kind, KWDKindRelay relayed,
    std::list<Stringic> const& values) {
    auto element =
        std::make_unique<CKWDAuthElement>(type, kind, relayed == KWDKindRelay::kEach ? 1 : 0);
    AddRelayedValues(*element, values);
    element->SetComplete(true);
    return element;
}

void CAuthenticatorBase::AddRelayedValues(CKWDAuthElement& element,
                                          std::list<Stringic> const& texts) {
    for (Stringic const& text : texts) {
        std::unique_ptr<CKWDAuthValue> value(element.CreateValue());
        value->SetValue(text);
        element.AddValue(value.release());
    }
}
