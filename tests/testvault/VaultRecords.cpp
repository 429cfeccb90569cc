/*
 * Builds the byte forms of the answer records and reads a client's password change record, setting
 * and getting fields by name through the record classes. A list of values goes through SetValues,
 * which picks the setter that fits the kind of each value, and then through Serialized, which
 * measures and writes. Protocol and standard exceptions thrown on the way stop in Guarded, which
 * turns them into false and a reason. AddRecord appends to an answer what MakeRecord built. The
 * end block needs the size of the finished records, so it has to be built after them.
 */
#include "testvault/VaultRecords.h"

#include <cstdlib>
#include <memory>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "vqserv/VaultProtocol/QZVOutputEngine.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"
#include "vqserv/VaultProtocol/QZVOutputProcessRecords.h"

namespace testvault {

namespace {

// Seed texts are UTF-8; a narrow field takes the code-page form.
std::string FieldText(QZVOutputFieldBase const& field, std::string const& text) {
    // A field with an I18N value takes the UTF-8 as it is, and an empty text has nothing to
    // convert.
    if (field.GetI18NValue() != nullptr || text.empty())
        return text;
    CQZGI18NString unicode;
    unicode.SetUTF8(text.c_str(), static_cast<int>(text.size()));
    return unicode.GetAscii();
}

// A seed's value text into the field `name`: as a text when the field is
// one, else as a decimal number, else as hex bytes; a field the record lacks,
// or a value none of these takes, is the record's refusal.
void SetScripted(QZVOutputRecordBase& record, char const* name, std::string const& text) {
    QZVOutputFieldBase const* field = record.FindField(name);
    // An unknown name still goes to SetText, so that the record itself raises the refusal;
    // FieldText cannot be used for it because it needs a field.
    if (field == nullptr || field->GetI18NValue() != nullptr) {
        record.SetText(name, text.c_str());
        return;
    }
    std::string current;
    // GetText and GetNumber serve as probes of the field's kind here; the values they read are not
    // used.
    if (field->GetText(&current)) {
        record.SetText(name, FieldText(*field, text).c_str());
        return;
    }
    char* end = nullptr;
    long long const number = std::strtoll(text.c_str(), &end, 10);
    std::int64_t ignored = 0;
    // The whole text has to parse: "42" ends at its NUL and counts as a number, while "0x2A" stops
    // at the x. A text of digits such as "1234" still becomes the bytes 0x12 0x34 when GetNumber
    // refuses the field.
    if (!text.empty() && *end == '\0' && field->GetNumber(&ignored)) {
        record.SetNumber(name, number);
        return;
    }
    // Two digits make one byte, so "0a1b" gives 0x0A and 0x1B, and an empty text gives no bytes.
    std::vector<unsigned char> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] =
            static_cast<unsigned char>(std::strtoul(text.substr(2 * i, 2).c_str(), nullptr, 16));
    record.SetBytes(name, bytes.data(), bytes.size());
}

void SetValues(QZVOutputRecordBase& record, std::vector<RecordValue> const& values) {
    for (RecordValue const& value : values) {
        if (auto const* number = std::get_if<std::int64_t>(&value.value)) {
            record.SetNumber(value.field, *number);
        } else if (auto const* text = std::get_if<std::string>(&value.value)) {
            QZVOutputFieldBase const* field = record.FindField(value.field);
            // The string FieldText returns is a temporary that lives until this call ends, so its
            // c_str() must not be stored in a variable before the call.
            record.SetText(value.field,
                           field != nullptr ? FieldText(*field, *text).c_str() : text->c_str());
        } else if (auto const* scripted = std::get_if<ScriptedText>(&value.value)) {
            SetScripted(record, value.field, scripted->text);
        } else {
            auto const& bytes = std::get<std::vector<unsigned char>>(value.value);
            record.SetBytes(value.field, bytes.data(), bytes.size());
        }
    }
}

// The measuring pass, then the writing pass for the same peer.
std::string Serialized(QZVOutputRecordBase& record, BINVERSIONINFO const* peer,
                       bool suppressTypeNumber) {
    // Both passes need the same peer and flag, because the buffer has exactly the measured length.
    std::uint64_t const length = record.Serialize(peer, nullptr, suppressTypeNumber);
    std::string bytes(length, '\0');
    if (length > 0)
        record.Serialize(peer, bytes.data(), suppressTypeNumber);
    return bytes;
}

// Runs `body` and tells whether it finished. `why` is written on failure alone, and an exception
// of neither kind caught here passes on to the caller.
template <class TBody>
bool Guarded(std::string& why, TBody body) {
    try {
        body();
        return true;
    } catch (CQZGException const& e) {
        why = e.GetMessage();
    } catch (std::exception const& e) {
        why = e.what();
    }
    return false;
}

}  // namespace

bool MakeRecord(int type, BINVERSIONINFO const* peer, std::vector<RecordValue> const& values,
                AnswerRecord& record, std::string& why) {
    return Guarded(why, [&] {
        std::unique_ptr<QZVOutputRecordBase> made(
            QZVOutputEngine::CreateOutputRecord(nullptr, type));
        // Thrown inside the lambda, so that Guarded makes it a refusal with a reason like those of
        // the record layer.
        if (made == nullptr)
            throw std::runtime_error("no record class for type " + std::to_string(type));
        SetValues(*made, values);
        record.type = type;
        record.bytes = Serialized(*made, peer, false);
    });
}

bool AddRecord(RequestAnswer& answer, int type, BINVERSIONINFO const* peer,
               std::vector<RecordValue> const& values, std::string& why) {
    // Built apart and moved in on success, so a failed record leaves the answer's list as it was.
    AnswerRecord record;
    if (!MakeRecord(type, peer, values, record, why))
        return false;
    answer.records.push_back(std::move(record));
    return true;
}

bool EndBlockBytes(BINVERSIONINFO const* peer, RequestAnswer const& answer, std::size_t recordsSize,
                   std::size_t rawSize, std::int64_t transactionId, std::string& bytes,
                   std::string& why) {
    return Guarded(why, [&] {
        Db_process_end_block_NG block;
        block.SetNumber("Request_id", 0);
        block.SetNumber("ClientIndex", 0);
        block.SetNumber("Rc", answer.rc);
        block.SetText("Error_msg", answer.error.c_str());
        block.SetText("Msg", "");
        block.SetNumber("Output_records_count", static_cast<std::int64_t>(answer.records.size()));
        block.SetNumber("Output_size", static_cast<std::int64_t>(recordsSize));
        block.SetNumber("Raw_output_size", static_cast<std::int64_t>(rawSize));
        block.SetNumber("New_information", 0);
        block.SetNumber("uiTransactionId", transactionId);
        // Length counts the block itself and the records behind it.
        std::uint64_t const own = block.Serialize(peer, nullptr, false);
        // Measured after the texts are set, since they belong to the block's size. With 120 bytes
        // of its own and 300 bytes of records, Length becomes 420; the raw size is not part of it.
        block.SetNumber("Length", static_cast<std::int64_t>(own + recordsSize));
        bytes = Serialized(block, peer, false);
    });
}

bool SessionRecordBytes(BINVERSIONINFO const* peer, SessionRecord const& values, std::string& bytes,
                        std::string& why) {
    return Guarded(why, [&] {
        LogonSessionInfoNG record;
        record.SetNumber("User_Index", values.userIndex);
        // sizeof gives the full 80 and 16 bytes because the members are arrays; with pointers it
        // would give the size of a pointer.
        record.SetBytes("Session_Key", values.sessionKey, sizeof values.sessionKey);
        record.SetBytes("Ticket", values.ticket, sizeof values.ticket);
        record.SetText("Vault_Id", values.vaultId.c_str());
        record.SetNumber("InputTimestamp", values.inputTimestamp);
        record.SetNumber("OutputTimestamp", values.outputTimestamp);
        record.SetNumber("CipherSuiteVersion", values.cipherSuiteVersion);
        bytes = Serialized(record, peer, true);
    });
}

std::size_t PasswordChangeLength(BINVERSIONINFO const* peer) {
    std::size_t length = 0;
    std::string why;
    // The result and the reason are dropped: on a failure the length stays 0.
    Guarded(why, [&] {
        PasswordChangeLogonNG record;
        length = static_cast<std::size_t>(record.Deserialize(peer, nullptr, 0, true));
    });
    return length;
}

bool ReadPasswordChange(BINVERSIONINFO const* peer, std::vector<unsigned char> const& bytes,
                        std::string& password, std::string& newPassword, std::string& why) {
    return Guarded(why, [&] {
        PasswordChangeLogonNG record;
        // The same flag as in PasswordChangeLength, so that the layout read here is the one
        // measured there.
        record.Deserialize(peer, reinterpret_cast<char const*>(bytes.data()), bytes.size(), true);
        password = record.GetText("Password");
        newPassword = record.GetText("New_Password");
    });
}

}  // namespace testvault
