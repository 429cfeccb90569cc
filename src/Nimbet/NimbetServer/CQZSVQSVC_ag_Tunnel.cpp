/*
 * Starts the tunnel and decrypts tickets through a data socket. The decrypt object copies the
 * ticket metadata into its request when built but leaves the cipher texts out. During the call the
 * transfer callback finds the object again, loads the cipher texts for the length of the send and
 * wipes the request's copies. ProcessOutput then turns the collected answer into the caller's
 * result.
 */
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Tunnel.h"

#include <openssl/crypto.h>

#include <string>

#include "Nimbet/NimbetServer/CQZSAnswerItems.h"
#include "vqserv/VaultProtocol/QZVOutputTicketRecords.h"

namespace {

// The cipher texts of the request's tickets, loaded from the caller's
// tickets while the transfer runs and wiped when it ends, on every way out.
class CipherTexts {
public:
    // Tickets are paired by position, so the request must already hold one entry for each ticket
    // in parms, in the same order. The CQZSVQSVCDecryptTickets constructor sets that up.
    CipherTexts(VqsvcDecryptTicketsRequest& request, SQZGDecryptTicketsParms const& parms)
        : m_Request(request) {
        std::size_t i = 0;
        for (SQZGDecryptTicketParms const* ticket : parms.Tickets)
            Load(*ticket, m_Request.tickets[i++].cipher);
    }
    ~CipherTexts() {
        // Wiping comes before clear, since clear sets the size to 0 and a later cleanse would then
        // cover no bytes.
        for (QZVTicketToDecrypt& ticket : m_Request.tickets) {
            OPENSSL_cleanse(ticket.cipher.data(), ticket.cipher.size());
            ticket.cipher.clear();
        }
    }
    CipherTexts(CipherTexts const&) = delete;
    CipherTexts& operator=(CipherTexts const&) = delete;

private:
    // Without the NUL bytes that may end the buffer; a NUL inside it stays,
    // so that the record writer refuses it rather than the text being cut.
    static void Load(SQZGDecryptTicketParms const& ticket, std::string& into) {
        char const* const bytes = ticket.Cipher;
        // Four bytes A, B, NUL, NUL give length 2; A, NUL, B, NUL give 3 and keep the inner NUL. A
        // buffer of nothing but NULs gives 0, and the assignment below is skipped.
        std::size_t length = ticket.Cipher.GetSize();
        while (length > 0 && bytes[length - 1] == '\0')
            --length;
        if (length > 0)
            into.assign(bytes, length);
    }

    VqsvcDecryptTicketsRequest& m_Request;
};

}  // namespace

// ---- StartTunnel -----------------------------------------------------------------------------

CQZSVQSVCStartTunnel::CQZSVQSVCStartTunnel(IQZSServiceCallContext* manager)
    : CQZSVQSVC(manager, MuscleString()) {
    m_Info.lSize = sizeof m_Info;
    m_Info.lReserved = 0;
    PrepareCallInfo(&m_Info, nullptr, true);
    m_CallInfo.CondBlock.iValue = 1;
    BindWire<void, &VQSVCStartTunnel>("StartTunnel", &m_Info);
}

// ---- DecryptTickets --------------------------------------------------------------------------

CQZSVQSVCDecryptTickets::CQZSVQSVCDecryptTickets(IQZSServiceCallContext* manager,
                                                 SQZGDecryptTicketsParms const& parms,
                                                 SQZGDecryptTicketsResult* result)
    : CQZSVQSVCwithServerReply(manager, MuscleString()), m_Parms(parms), m_pResult(result) {
    for (SQZGDecryptTicketParms const* ticket : parms.Tickets) {
        QZVTicketToDecrypt& copy = m_Request.tickets.emplace_back();
        copy.cipherId = ticket->CipherID;
        copy.cipherSuite = ticket->CipherSuite;
        for (SQZGDecryptionKeyId const* key : ticket->DecryptionKeyIds) {
            QZVTicketKey& id = copy.keys.emplace_back();
            id.keyType = key->KeyType;
            id.keyVersion = key->KeyVersion;
            id.cacheId = key->CacheId.Cstr();
            id.domainFrom = key->DomainFrom.Cstr();
            id.domainTo = key->DomainTo.Cstr();
        }
    }
    for (std::int32_t const* field : parms.RequestedFieldsList)
        m_Request.requestedFields.push_back(field);
    // The size covers the record alone, not the SInfo around it that also carries pOwner. The
    // record points at this object's collector and request, so the object must stay in place until
    // the call is over.
    m_Info.record.lSize = sizeof m_Info.record;
    m_Info.record.pOutput = &m_OutputCollector;
    m_Info.record.pfnTransfer = &CQZSVQSVCDecryptTickets::TransferTicketsViaDataSocket;
    m_Info.record.pRequest = &m_Request;
    m_Info.pOwner = this;
    PrepareCallInfo(&m_Info.record, nullptr, true);
    m_CallInfo.CondBlock.iValue = 1;
    BindWire<VqsvcDecryptTicketsInfoNG, &VQSVCDecryptTickets>("DecryptTickets", &m_Info.record);
}

// A failed call gives 0 here, not m_Rc, and leaves the result as it was; an answer without data
// does the same.
long CQZSVQSVCDecryptTickets::ProcessOutput() {
    if (m_Rc != 0)
        return 0;
    return ReadGuarded([this] {
        if (m_OutputCollector.pData != nullptr)
            QZSReadAnswerTree(*m_pResult, m_OutputCollector, VaultVersion(), "DecryptTickets",
                              DecryptTicketStatusNG::kOutputId);
        return 0L;
    });
}

long CQZSVQSVCDecryptTickets::TransferTicketsViaDataSocket(Comm_server_block* block, void* info) {
    // The record is the first member of the object's SInfo.
    CQZSVQSVCDecryptTickets* const self = reinterpret_cast<SInfo*>(info)->pOwner;
    // The named local lives until the send has returned, because the return value is computed
    // before locals are destroyed. An unnamed temporary would be gone, and the cipher texts wiped,
    // before the send began.
    CipherTexts const loaded(self->m_Request, self->m_Parms);
    return VQSVCSendDecryptTickets(block, info);
}
