#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesSedes.h"

namespace {

// Each text is a printf pattern; the raising code fills its placeholders in
// the order shown. The registry stores it behind the code and one blank.
constexpr CQZGMessagesLoader::SRow kRows[] = {
    {"GXFMT001E", "VaultProtocol class was not initialized."},
    {"GXFMT002E",
     "VaultProtocol record [%s] Serialize method is called from the Client side. It should be "
     "called only in the Server."},
    {"GXFMT003E",
     "VaultProtocol record [%s] Deserialize method is called from the Server side. It should be "
     "called only in the Client."},
    {"GXFMT004E",
     "VaultProtocol record [%s] Flatten method is called from the Server side. It should be called "
     "only in the Client."},
    {"GXFMT005E",
     "VaultProtocol record [%s] DirectFlatten method is called from the Server side. It should be "
     "called only in the Client."},
    {"GXFMT008I", "VaultProtocol logger initialization has completed successfully."},
    {"GXFMT009S", "Exception: Code[%d] Details: %s"},
    {"GXFMT010I", "VaultProtocol is starting on the [%s]."},
    {"GXFMT011E", "Error during VaultProtocol initialization."},
    {"GXFMT012E",
     "ProcessEndBlock VaultProtocol serialization was failed due to an I18N string serialization "
     "failure of a previous error message."},
    {"GXFMT015E",
     "Internal error: Did you call TsOutputNG instead of TsOutput!? It looks like that, because "
     "the output record header doesn't match the VaultProtocol header."},
    {"GXFMT016E",
     "Internal error: Did you call TsOutput instead of TsOutputNG!? It looks like that, because "
     "you try to convert QZVOutputRecordBase object [%s] into char*."},
    {"GXFMT017E",
     "Internal error: Serialize must be called first with NULL in order to calculate the network "
     "area length."},
    {"GXFMT018E",
     "Internal error: Serialize(NULL) was called with a different client version than is specified "
     "on this call."},
    {"GXFMT019E",
     "Internal error: Serialize(NULL) was called with a different client version than is specified "
     "on this call."},
    {"GXFMT031E",
     "Internal error: VaultProtocol record [%s] Deserialize is called with buffer points to NULL."},
    {"GXFMT032E",
     "Internal error: VaultProtocol record [%s] DirectFlatten is called with buffer points to "
     "NULL."},
    {"GXFMT071E",
     "Internal error: VaultProtocol record [%s] field [%s] Deserialize is called with buffer "
     "points to NULL."},
    {"GXFMT072E",
     "Internal error: VaultProtocol record [%s] field [%s] DirectFlatten is called with buffer "
     "points to NULL."},
    {"GXFMT073E", "VaultProtocol record [%s] field [%s] serialization has failed. Reason: %s"},
    {"GXFMT074E", "VaultProtocol record [%s] field [%s] flatten was failed. Reason: %s"},
    {"GXFMT075E", "VaultProtocol record [%s] field [%s] deserialization was failed. Reason: %s"},
    {"GXFMT076E", "VaultProtocol record [%s] field [%s] direct flatten was failed. Reason: %s"},
    {"GXFMT101E",
     "Internal error: QZVServiceInParms constructor should be called only after "
     "PREPARE_VARS_FROM_SVCINFO."},
    {"GXFMT102E", "Input parameters buffer is empty."},
    {"GXFMT103E",
     "Input parameters string is null. QZVServiceInParms object was created with the wrong "
     "constructor."},
    {"GXFMT111E", "Input parameter [%s] is missing."},
    {"GXFMT112E", "Input parameter [%s] is missing a suffix separator."},
    {"GXFMT113E", "Length of input parameter [%s] is lower than 0."},
    {"GXFMT114E", "Input parameter [%s] I18N string conversion has failed. Reason: %s"},
    {"GXFMT115E", "Input parameter [%s] value exceeds its maximum allowed length [%d]."},
    {"GXFMT116E", "Input parameter [%s] value is invalid (Code=%d)."},
    {"GXFMT117E", "Input parameter [%s] value is required, but is not specified."},
    {"GXFMT118E", "Input parameter [%s] wrong file name [%s]."},
    {"GXFMT119E",
     "Input parameter [%s] is partial missing. Specify either folder [%s] or filename [%s]."},
    {"GXFMT120E", "Input parameter [%s] value [%s] is invalid. Specify only one character."},
    {"GXFMT121E",
     "Input parameter [%s] value [%s] is invalid. Specify one of the following characters [%s]."},
    {"GXFMT122E", "Input parameter [%s] value [%s] must be numeric."},
    {"GXFMT123E", "Input parameter [%s] value [%lld] can only specify the following flags [%lld]."},
    {"GXFMT124E", "Input parameter [%s] value [%lld] must be positive."},
    {"GXFMT125E", "Input parameter [%s] value [%lld] must not be zero."},
    {"GXFMT131E", "Internal error: QZVServiceInParms::ParseFileName() pszFolder is NULL."},
    {"GXFMT132E", "Internal error: QZVServiceInParms::ParseFileName() pszFile is NULL."},
    {"GXFMT133E", "Input parameter [%s] value [%lld] is out of boundaries."},
};

}  // namespace

std::span<CQZGMessagesLoader::SRow const> CQZGMessagesSedes::Rows() {
    return kRows;
}
