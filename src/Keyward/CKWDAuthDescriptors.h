#pragma once
// What was found about the caller of one request (found elements by type)
// and the request data the investigation works from: the application id the
// request names, the client socket and its port, the calling process (-1
// until found), the connection's client process as identified (pinned,
// none until found), the SDK type (0 when not given), the calling
// process's image once a check needs it, the script its trusted shell
// runs once a check found it counting, and the question of its code sent
// to a reader ahead of its confirmation.
//
// Owns its token and elements. No locks: one request's thread.

#include <memory>
#include <optional>
#include <vector>

#include "Keyward/CKWDAuthToken.h"
#include "Keyward/KWDProcessImage.h"
#include "QZCallerFacts/QZCallerReader.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"

class CKWDAuthDescriptors {
public:
    CKWDAuthDescriptors() : m_pToken(std::make_unique<CKWDAuthToken>()) {}

    CKWDAuthElement* FindElement(Stringic const& type) const { return m_pToken->FindElement(type); }
    // Takes ownership; an element of the same type is destroyed.
    void AddElement(CKWDAuthElement* element) { m_pToken->AddElement(element); }
    void RemoveElement(Stringic const& type) { m_pToken->RemoveElement(type); }
    CKWDAuthToken* GetToken() const { return m_pToken.get(); }

    Stringic GetAppId() const { return m_appId; }
    void SetAppId(MuscleString const& appId) { m_appId = appId; }
    int GetSocket() const { return m_socket; }
    void SetSocket(int socket) { m_socket = socket; }
    int GetProcessId() const { return m_processId; }
    void SetProcessId(int pid) { m_processId = pid; }
    // The process that holds the connection's client socket (for the
    // command-line client not the calling process, its parent).
    QZSocketPeerProcess::Peer const* GetPeer() const { return m_peer.get(); }
    // A question sent ahead for the peer before is dropped first.
    void SetPeer(std::unique_ptr<QZSocketPeerProcess::Peer> peer) {
        m_codeAsked.reset();
        m_peer = std::move(peer);
    }
    // The peer's pin, null before it is known: reads of its process go
    // through its pidfd.
    CQZGOSOProcessPin const* PeerPin() const { return m_peer ? &m_peer->pin : nullptr; }
    int GetSDKType() const { return m_sdkType; }
    void SetSDKType(int type) { m_sdkType = type; }
    // The calling process's parent as the request's first walk above it
    // found it counting (0 until then): the request's later walks start
    // from it instead of reading it again, and each of them still confirms
    // it once its facts are read.
    int GetCountedParent() const { return m_countedParent; }
    void SetCountedParent(int parent) { m_countedParent = parent; }
    // The peer's parent where it counts by the kernel's count of its execs
    // alone (KWDCountedParent's `byLineage`: the peer's fork came before
    // the daemon's record of process events), 0 otherwise: the last look at
    // the peer (ConfirmRequestingProcess) must find the same.
    int GetParentByLineage() const { return m_parentByLineage; }
    void SetParentByLineage(int parent) { m_parentByLineage = parent; }
    // The calling process's image, opened at the first call once the
    // process is known and kept for the request, so that every check of
    // the request reads the one file (anew for another process id).
    // The script the calling process (a trusted shell) runs, as the
    // investigation found it counting for the process itself (level 0);
    // empty until then; whether only the shell's own memory named it (no
    // record the kernel kept of the shell's exec held it to one).
    MuscleString const& GetScript() const { return m_script; }
    bool ScriptNamedByMemory() const { return m_scriptNamedByMemory; }
    void SetScript(MuscleString const& script, bool namedByMemory = false) {
        m_script = script;
        m_scriptNamedByMemory = namedByMemory;
    }
    CKWDProcessImage& Image() {
        if (!m_image || m_image->Pid() != m_processId)
            m_image = std::make_unique<CKWDProcessImage>(m_processId);
        return *m_image;
    }
    // The question of the code of the processes `pids` (for the OS-user
    // values `osUsers`) sent ahead, until its answer is taken
    // (AskRequestingProcessCode, ConfirmRequestingProcess). Where the
    // question the pool thread sent when it took the connection was the
    // first process's (QZConnectorCode), `early` is that one, and `errand`
    // asks the others (null: none). The errands hold the peer's pidfd (and
    // `early` that of the pool thread's pin): they end before the peer.
    struct CodeAsked {
        std::vector<int> pids;
        CKWDAuthElement const* osUsers = nullptr;
        std::unique_ptr<QZCallerReader::Errand> early;
        std::unique_ptr<QZCallerReader::Errand> errand;
    };
    std::optional<CodeAsked>& CodeAskedAhead() { return m_codeAsked; }

private:
    std::unique_ptr<CKWDAuthToken> m_pToken;
    Stringic m_appId;
    int m_socket = -1;
    int m_processId = -1;
    std::unique_ptr<QZSocketPeerProcess::Peer> m_peer;
    int m_sdkType = 0;
    int m_countedParent = 0;
    int m_parentByLineage = 0;
    std::unique_ptr<CKWDProcessImage> m_image;
    MuscleString m_script;
    bool m_scriptNamedByMemory = false;
    std::optional<CodeAsked> m_codeAsked;  // last: ends first
};
