#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesI18N.h"

namespace {

// Each text is a printf pattern; the raising code fills its placeholders in
// the order shown. The registry stores it behind the code and one blank.
constexpr CQZGMessagesLoader::SRow kRows[] = {
    {"QZS8N001E", "CQZGI18NString class was not initialized."},
    {"QZS8N002E", "CQZGI18NString class wrong internal implementation type."},
    {"QZS8N003E", "Unicode wrong encoding type (%d)."},
    {"QZS8N004E", "Vault global encoding type was not set yet."},
    {"QZS8N005E", "I18N string class internal implementation Ascii is not implemented."},
    {"QZS8N009S", "Exception: Code[%d] Details: %s"},
    {"QZS8N010I", "Initializing CQZGI18NString class. The operative codepage is: [%s] = [%s]."},
    {"QZS8N011E", "CQZGI18NString was already initialized."},
    {"QZS8N012E", "Error during CQZGI18NString initialization."},
    {"QZS8N013I", "CQZGI18NString initialization was completed successfully."},
    {"QZS8N014I", "Terminating CQZGI18NString class."},
    {"QZS8N015E", "CQZGI18NString is not started."},
    {"QZS8N016E", "Error during CQZGI18NString termination."},
    {"QZS8N017I", "CQZGI18NString terminatation was completed successfully."},
    {"QZS8N019S", "Thread [%x] [%x] raised an I18N exception: Code[%d] Details: %s"},
    {"QZS8N021E", "Input source area is null."},
    {"QZS8N022E", "UTF16 string must be specified with a length value."},
    {"QZS8N023E", "Internal error: Shouldn't get here. Trying to convert UTF16 string to UTF16."},
    {"QZS8N024E", "Initializing CQZGI18NString class, error locating I18N data file. Code[%d]."},
    {"QZS8N025E", "Initializing CQZGI18NString class, no I18N data file available."},
    {"QZS8N026I", "Initializing CQZGI18NString class, I18N data file located at (%s)."},
    {"QZS8N027E", "No such Collation (%d)."},
    {"QZS8N028E",
     "CQZGI18NString can't create Collation object. Probably I18N data file is missing."},
    {"QZS8N029E",
     "SmartSprintf format error: code=%d, reason [%s], line [%d] offset [%d]. Pattern=\"%s\"."},
    {"QZS8N030E", "SmartSprintf result length [%d] is greater than allocated [%d]"},
    {"QZS8N031E",
     "SmartSprintf internal error: Icu u_vformatMessageWithError access violation. "
     "Pattern=\"%s\"."},
    {"QZS8N032E",
     "CQZGI18NString internal error: Neither Icu contains no string, nor any assist buffer."},
    {"QZS8N033E", "SmartSprintf format error: code=%d, reason [%s]."},
    {"QZS8N034E", "Null terminated string (Ascii, UTF8) mustn't specify length value."},
    {"QZS8N051E",
     "Internal error: I18N string Serialize() must be called first with NULL in order to calculate "
     "the string network area length."},
    {"QZS8N052E",
     "Internal error: Serialize(NULL) was called with a different serialization method than is "
     "specified on this call."},
    {"QZS8N053E",
     "Internal error: Can't serialize I18N string for versions earlier than 6.00. For these cases "
     "please specify the method serialization: FLAT_ASCII or FLAT_ASCII_FIXED."},
    {"QZS8N054E", "String was changed after calling to Serialize(NULL)."},
    {"QZS8N055E", "Serialized I18N string header buffer contains negative length."},
    {"QZS8N056E", "I18N object serialization method is unknown."},
    {"QZS8N057E", "Serialized buffer length exceeds its maximum length [%d]."},
    {"QZS8N058E", "Vault Unicode codepage differs than the Client codepage."},
    {"QZS8N059E", "Serialized buffer points to null."},
    {"QZS8N060E", "I18N String conversion error during deserialization. Reason: %s"},
    {"QZS8N061E", "I18N string deserialization error."},
    {"QZS8N062E",
     "Internal error: Serialize(NULL) was called with a different client version than is specified "
     "on this call."},
    {"QZS8N063E",
     "Serialize into Ascii fixed size buffer has failed, because the buffer length [%d] is smaller "
     "than the string length [%d]."},
    {"QZS8N064E", "I18N wrong encoding during deserialization."},
    {"QZS8N102E",
     "External buffer length [%d] is not long enough to contain the string (length=%d)."},
    {"QZS8N103E", "CQZGI18NAssistBuffer is missing its CQZGI18NContainer pointer value."},
    {"QZS8N104E",
     "Internal error: I18N string internal UChar buffer shouldn't be called with "
     "ConvertTheStringIntoTheBuffer()."},
    {"QZS8N105E", "Internal error: External buffer type [ExternalBufferNone] shouldn't be used."},
    {"QZS8N106E", "Internal error: External buffer must be supplied with an explicit buffer type."},
    {"QZS8N107E",
     "Internal error: External buffer must be supplied with an explicit buffer length value (via "
     "the parameter: _MaxAllowedLength)."},
    {"QZS8N108E",
     "This external buffer length (%d) differs than the length that has been specified earlier "
     "(%d)."},
    {"QZS8N109E",
     "Internal error: You can't use external buffer type OneTimeOutputExternalBuffer for an input "
     "buffer."},
    {"QZS8N110E",
     "Internal error: You can't use external buffer type ConstLiteralInputExternalBuffer, "
     "OneTimeInputExternalBuffer or ReadOnlyReusableExternalBuffer for an output buffer."},
    {"QZS8N111E", "Out of storage error. (%d bytes allocation failed.)"},
    {"QZS8N201E", "ICU conversion from UTF16 to %s failed. code=%d, reason [%s]."},
    {"QZS8N202E", "ICU conversion from %s to UTF16 failed. code=%d, reason [%s]."},
    {"QZS8N203E",
     "ICU failed to assign ready UTF16 buffer. String length=%d. Buffer length=%d. code=%d, reason "
     "[%s]."},
    {"QZS8N204E", "ICU string is bogus."},
    {"QZS8N205E", "ICU UConverter open failed. code=%d, reason [%s]. Encoding [%s] Codepage [%s]."},
    {"QZS8N206E", "ICU UConverter setToUCallBack() failed. code=%d, reason [%s]."},
    {"QZS8N207E", "ICU UConverter setFromUCallBack() failed. code=%d, reason [%s]."},
};

}  // namespace

std::span<CQZGMessagesLoader::SRow const> CQZGMessagesI18N::Rows() {
    return kRows;
}
