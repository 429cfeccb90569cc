#include "MultiPlatClient/TransportServices.h"

#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

namespace {

constexpr char kInvalidAuthType[] = "Invlid authentication type.";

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

std::int64_t LengthByFour(UITSOutput const& answer) {
    return answer.lLength / 4;
}

enum : std::size_t { kCanUserLogon, kWasObjectReplicated };

// The transport's members. The backup members write the legacy text form
// and move six words of the answer.
const VQSVCRow kTransportServices[] = {
    {"CanUserLogonServ", 247, &VQSVCReplay<VQSVCCanUserLogonInfoNG, &VQSVCCanUserLogon>,
     VQSVCHandover::None, nullptr, VQSVC_ROW_EXCEPTION_CODE},
    {"WasObjectReplicatedByRequiredDRsServ", 245,
     &VQSVCReplay<VQSVCWasObjectReplicatedByRequiredDRsInfoNG,
                  &VQSVCWasObjectReplicatedByRequiredDRs>,
     VQSVCHandover::List, &LengthByFour, VQSVC_ROW_LEGACY, 6},
};

}  // namespace

int VQSVCCanUserLogon(VQSVCInfoSTC* info, VQSVCCanUserLogonInfoNG* input) {
    return VQSVCCall(info, kTransportServices[kCanUserLogon],
                     [input](VQSVCRequest& request) {
                         char const* letter = CanUserLogonLetter(input->usAuthMethod);
                         if (letter == nullptr) {
                             SetCommErrorText(request.Block(), "%s", kInvalidAuthType);
                             return false;
                         }
                         QZVServiceInParms& parms = request.Parms();
                         parms.AddI18NParm(VQSVCKEYWORD_ID_USERNAME, input->pUserName,
                                           &VERSION_7_00);
                         parms.AddParm(VQSVCKEYWORD_ID_CLIENT_ID, input->pszClientId);
                         parms.AddParm(VQSVCKEYWORD_ID_CLIENT_IP, input->pszClientAddress);
                         parms.AddStdStringParm(VQSVCKEYWORD_ID_AUTHTYPE, letter);
                         parms.AddLongParm(VQSVCKEYWORD_ID_OPTIONS, input->iOptions);
                         return true;
                     },
                     {});
}

int VQSVCWasObjectReplicatedByRequiredDRs(VQSVCInfoSTC* info,
                                          VQSVCWasObjectReplicatedByRequiredDRsInfoNG* input) {
    return VQSVCCall(info, kTransportServices[kWasObjectReplicated],
                     [input](VQSVCRequest& request) {
                         request.Number(VQSVCKEYWORD_ID_REPLICATION_OBJECT_TYPE,
                                        input->iObjectType);
                         request.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         request.Text(VQSVCKEYWORD_ID_FILENAME, input->pszFileName);
                         return true;
                     },
                     {.pList = input->pOutput});
}
