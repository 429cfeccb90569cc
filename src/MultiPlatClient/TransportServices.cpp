#include "MultiPlatClient/TransportServices.h"

#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

#include <cstring>
#include <string>

namespace {

constexpr char kInvalidAuthType[] = "Invlid authentication type.";

// What reaches the caller's collector.
enum class AnswerMove { None, AllWords, SixWords };

// The keywords after the service-name pair, written into `request` (the
// pairs counted); false when the input is refused (text set).
using BuildFunction = bool (*)(Comm_server_block* block, void const* input, std::string& request,
                               int* pairs);

struct TransportServiceRow {
    char const* name;
    long number;
    BuildFunction build;
    ServiceFunction replay;  // the exported call, for a bundle's replay
    AnswerMove move;
    std::int64_t (*recordCount)(UITSOutput const& answer);
    UITSOutput* (*collector)(void const* input);
    bool builderCodes;  // a builder exception gives its code, else -1
};

// The authentication letter a logon-permission check sends.
char const* CanUserLogonLetter(std::uint16_t method) {
    switch (method) {
        case 1:
            return "P";
        case 2:
            return "N";
        case 3:
            return "S";
        case 6:
            return "F";
        case 7:
            return "R";
        case 8:
            return "L";
        case 9:
            return "O";
        default:
            return nullptr;
    }
}

// The keyword writer of a request, with the connection's separator and
// version; its pairs are counted.
class RequestWriter {
public:
    explicit RequestWriter(Comm_server_block* block)
        : m_Parms(block->szSeparator, GetCommBlockVaultVersion(block)) {
        m_Parms.GetParmsBuffer(QZVServiceInParms::kServiceReserve);
    }
    QZVServiceInParms& Parms() { return m_Parms; }
    void Done(std::string& request, int* pairs) {
        request += m_Parms.GetParmsBuffer(0);
        *pairs += m_Parms.GetPairsCount();
    }

private:
    QZVServiceInParms m_Parms;
};

bool BuildCanUserLogon(Comm_server_block* block, void const* raw, std::string& request,
                       int* pairs) {
    auto const* input = static_cast<VQSVCCanUserLogonInfoNG const*>(raw);
    char const* letter = CanUserLogonLetter(input->usAuthMethod);
    if (letter == nullptr) {
        SetCommErrorText(block, "%s", kInvalidAuthType);
        return false;
    }
    RequestWriter writer(block);
    QZVServiceInParms& parms = writer.Parms();
    parms.AddI18NParm(VQSVCKEYWORD_ID_USERNAME, input->pUserName, &VERSION_7_00);
    parms.AddParm(VQSVCKEYWORD_ID_CLIENT_ID, input->pszClientId);
    parms.AddParm(VQSVCKEYWORD_ID_CLIENT_IP, input->pszClientAddress);
    parms.AddStdStringParm(VQSVCKEYWORD_ID_AUTHTYPE, letter);
    parms.AddLongParm(VQSVCKEYWORD_ID_OPTIONS, input->iOptions);
    writer.Done(request, pairs);
    return true;
}

// The backup members write their text with the plain request-text
// functions.
void AppendPair(std::string& request, Comm_server_block* block, int* pairs, int id,
                char const* value) {
    AppendIntToRequest(id, request);
    AppendStringToRequest(request, "=");
    AppendStringToRequest(request, value);
    AppendSeparatorAndCount(request, block, pairs);
}

bool BuildWasObjectReplicated(Comm_server_block* block, void const* raw, std::string& request,
                              int* pairs) {
    auto const* input = static_cast<VQSVCWasObjectReplicatedByRequiredDRsInfoNG const*>(raw);
    if (input->pOutput == nullptr) {
        SetCommErrorText(block, "%s", "The replication check needs an output collector.");
        return false;
    }
    AppendPair(request, block, pairs, VQSVCKEYWORD_ID_REPLICATION_OBJECT_TYPE,
               std::to_string(input->iObjectType).c_str());
    AppendPair(request, block, pairs, VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
    AppendPair(request, block, pairs, VQSVCKEYWORD_ID_FILENAME, input->pszFileName);
    return true;
}

long ReplayCanUserLogon(VQSVCInfoSTC* info, void* input) {
    return VQSVCCanUserLogon(info, static_cast<VQSVCCanUserLogonInfoNG*>(input));
}

long ReplayWasObjectReplicated(VQSVCInfoSTC* info, void* input) {
    return VQSVCWasObjectReplicatedByRequiredDRs(
        info, static_cast<VQSVCWasObjectReplicatedByRequiredDRsInfoNG*>(input));
}

std::int64_t LengthByFour(UITSOutput const& answer) {
    return answer.lLength / 4;
}

UITSOutput* WasObjectReplicatedCollector(void const* input) {
    return static_cast<VQSVCWasObjectReplicatedByRequiredDRsInfoNG const*>(input)->pOutput;
}

enum : std::size_t { kCanUserLogon, kWasObjectReplicated };

const TransportServiceRow kTransportServices[] = {
    {"CanUserLogonServ", 247, &BuildCanUserLogon, &ReplayCanUserLogon, AnswerMove::None, nullptr,
     nullptr, true},
    {"WasObjectReplicatedByRequiredDRsServ", 245, &BuildWasObjectReplicated,
     &ReplayWasObjectReplicated, AnswerMove::SixWords, &LengthByFour, &WasObjectReplicatedCollector,
     false},
};

// The words of a collector that a move copies. The caller's old answer is
// released only once a new one has come.
void MoveAnswer(UITSOutput& local, UITSOutput* caller, AnswerMove move,
                std::int64_t (*recordCount)(UITSOutput const&)) {
    std::size_t const words = move == AnswerMove::AllWords ? 10 : 6;
    UITSOutputFree(caller);
    std::memcpy(caller, &local, words * sizeof(std::int64_t));
    if (recordCount != nullptr) {
        caller->lRecordCount = recordCount(local);
        caller->iRecordCount = static_cast<std::int32_t>(caller->lRecordCount);
    }
    // The caller owns the answer now.
    std::memset(&local, 0, sizeof local);
}

int RunTransportService(TransportServiceRow const& row, VQSVCInfoSTC* info, void const* input) {
    InitUIContext(info->pUIContext);
    UITSOutput local;
    UITSOutputInit(&local);
    Comm_server_block* block = info->pCommBlock;
    std::string request;
    int pairs = 0;
    try {
        AppendPair(request, block, &pairs, VQSVCKEYWORD_ID_SERVICENAME, row.name);
        if (!row.build(block, input, request, &pairs))
            return -1;
    } catch (QZVaultProtocolBaseException const& e) {
        SetCommErrorText(block, "%s", e.GetMessage().c_str());
        return row.builderCodes && e.GetCode() != 0 ? e.GetCode() : -1;
    } catch (CQZGI18NBaseException const& e) {
        SetCommErrorText(block, "%s", e.GetMessage().c_str());
        return row.builderCodes && e.GetCode() != 0 ? e.GetCode() : -1;
    }
    if (CheckSeparatorCount(request, block, pairs) != 0)
        return -1;
    long const result =
        UITSServ(info, row.replay, request, 0, &local, nullptr, nullptr, 0, row.number, nullptr);
    UITSOutput* caller = row.collector != nullptr ? row.collector(input) : nullptr;
    if (result != 0 || row.move == AnswerMove::None || caller == nullptr) {
        UITSOutputFree(&local);
        return result != 0 ? -1 : 0;
    }
    MoveAnswer(local, caller, row.move, row.recordCount);
    return 0;
}

}  // namespace

int VQSVCCanUserLogon(VQSVCInfoSTC* info, VQSVCCanUserLogonInfoNG* input) {
    return RunTransportService(kTransportServices[kCanUserLogon], info, input);
}

int VQSVCWasObjectReplicatedByRequiredDRs(VQSVCInfoSTC* info,
                                          VQSVCWasObjectReplicatedByRequiredDRsInfoNG* input) {
    return RunTransportService(kTransportServices[kWasObjectReplicated], info, input);
}
