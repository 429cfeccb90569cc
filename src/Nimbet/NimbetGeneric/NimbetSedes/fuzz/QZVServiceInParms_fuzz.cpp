// Fuzz target of the request parameter text reader and the answer record base.
// Input: one byte choosing the peer version, then a received parameter text
// (read up to its first NUL) that is also read as an answer record of that
// many bytes. Every refusal must be a protocol or Unicode exception; nothing
// may read past the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputRecordBase.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

namespace {

// The record template takes its name as a template argument, which must be an object with static
// storage; a string literal could not stand there.
constexpr char kRecordName[] = "FuzzOutput";

// A small record whose layout changes with the peer. At 3.10 just Native travels, at 4.60 Req350
// and Native, at 6.00 Flag joins them, and from 7.00 on Req replaces its 3.50 form.
class FuzzRecord : public QZVOutputRecord<33, kRecordName> {
public:
    QZVOutputFieldBaseType<int, &VERSION_7_00, false> Req;
    QZVOutputFieldBaseTypeReference<short, &VERSION_3_50, int> Req350;
    QZVOutputFieldBaseType<long, &VERSION_ANY, true> Native;
    QZVOutputFieldBaseType<bool, &VERSION_5_00, false> Flag;

    // The order of registration is the order on the wire. Req comes before Req350 because the form
    // is tied to a primary that is already registered.
    FuzzRecord() {
        RegisterField(Req, "Req");
        RegisterReference(Req350, Req, "Req350");
        RegisterField(Native, "Native");
        RegisterField(Flag, "Flag");
    }
};

BINVERSIONINFO const* const kPeers[] = {&VERSION_3_10, &VERSION_4_60, &VERSION_6_00,
                                        &VERSION_7_00, &VERSION_9_80, &VERSION_UNINITIALIZED};

// Swallows the two permitted exception families. Any other exception leaves the target and
// libFuzzer reports it as a crash, so a new kind of refusal must derive from one of these bases.
template <class TRead>
void Guarded(TRead read) {
    try {
        read();
    } catch (QZVaultProtocolBaseException const&) {
    } catch (CQZGI18NBaseException const&) {
    }
}

}  // namespace

// libFuzzer calls this once before the first input. Role 0 is the client role, in which the record
// may be deserialized and flattened; in the server role those calls would end at the role check.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SQZGI18NGlobal settings;
    settings.m_strCodepageName = "ISO-8859-1";
    CQZGI18NString::s_I18NGlobal = settings;
    CQZGI18NString::Init(settings);
    QZVaultProtocol::Init(0);
    VQSVCKeyWordsInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // Covers a driver that calls the target without having run the initialisation hook.
    if (!CQZGI18NString::s_bInitialized) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    // The remainder maps every byte value to a peer: 8 % 6 = 2 selects 6.00.
    BINVERSIONINFO const* peer = kPeers[data[0] % std::size(kPeers)];
    std::vector<char> text(data + 1, data + size);
    // Copied before the NUL is appended, so the record block ends exactly where the input ends and
    // a sanitizer can see a read past it. Five input bytes give a record of 4 bytes and a text of
    // 5.
    std::vector<char> record(text);
    text.push_back('\0');

    // The outer guard also covers the reader's constructor. If that refuses the text, the gets are
    // skipped but the record part below still runs.
    Guarded([&] {
        QZVServiceInParms reader(peer, text.data());
        char value[300];
        char folder[261];
        char file[261];
        char c = 0;
        std::int64_t first = 0;
        std::int64_t second = 0;
        unsigned char hex[8];
        CQZGI18NString unicode;
        CQZGI18NString unicodeFolder;
        CQZGI18NString unicodeFile;
        // The ids also vary the argument id % 24, which becomes 0, 1, 5, 22, 17, 3 and 12. Each
        // get has its own guard, so one refusal does not keep the following gets from running.
        for (int id : {0, 1, 5, 22, 65, 219, 300}) {
            Guarded(
                [&] { reader.GetStringParm(id, value, sizeof value, id % 24, false, false, ""); });
            Guarded([&] {
                reader.GetI18NParm(id, unicode, 40, id % 24, false, false, &VERSION_7_00,
                                   CQZGI18NString::s_I18N_EMPTY_STRING);
            });
            Guarded([&] {
                reader.GetFileNameParm(id, value, sizeof value, folder, sizeof folder, file,
                                       sizeof file, 0, false, false);
            });
            Guarded([&] {
                reader.GetFolderParm(id, value, sizeof value, folder, sizeof folder, true, false);
            });
            Guarded([&] {
                reader.GetI18NFileNameParm(id, unicode, unicodeFolder, unicodeFile, false, false);
            });
            Guarded([&] { reader.GetCharParm(id, c, "YN", false, false, 'N'); });
            Guarded([&] { reader.GetNumberParm(id, true, false, true, -5, 5, false, false, 0); });
            Guarded([&] { reader.GetTypedNumberParm(id, 17, false, false, 0); });
            Guarded([&] {
                reader.GetVersionParm(id, &first, &second, false, true, false, 0, 0, false, false);
            });
            Guarded([&] { reader.GetHexParm(id, hex, sizeof hex, false, false, ""); });
        }
        // Placed after the loop, so all the gets above have run on the reader before this call.
        reader.RenameRepeatedParm(22, 23);
    });

    FuzzRecord typed;
    // With the type number expected, an input gets past the first check when the four bytes after
    // the peer byte are 00 00 00 21, that is 33.
    Guarded([&] { typed.Deserialize(peer, record.data(), record.size(), false); });
    Guarded([&] {
        std::uint64_t network = 0;
        std::uint64_t host = 0;
        // Ample for the host form of any peer: Req and Native take 4 + 8 bytes, Flag adds one
        // bool, and the type number takes none.
        char out[64];
        // An empty vector may hand out a null pointer, which DirectFlatten treats as a wrong call
        // and not as short input, so an empty literal stands in.
        typed.DirectFlatten(peer, record.empty() ? "" : record.data(), record.size(), out, &network,
                            &host);
    });
    return 0;
}
