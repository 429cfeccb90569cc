// Fuzz target of the provider message reader, as the daemon reads a message:
// the header alone, the encryptor it asks for, then the whole message. Each
// input is read twice: as a received message text, and as the decrypted
// elements part of a current message sealed here (so that the element
// readers are reached without a valid cipher text in the input). Whatever
// loads must write out again and load back to the same element types.
// Protocol and XML-layer exceptions are the expected way to refuse input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "KeywardProtocol/CKWDEncDecConstKey.h"
#include "KeywardProtocol/CKWDEncDecVarKey.h"
#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/CKWDRequestBase.h"
#include "KeywardProtocol/CKWDResponseBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"

namespace {

constexpr char kPort[] = "18923";

class PortMaterial : public IKWDMaterial {
public:
    void generateFromMaterial() override {
        ResetKeyMaterialArray();
        addMaterial(kPort);
    }
    void ErrorRebuild() override { generateFromMaterial(); }
};

std::unique_ptr<CKWDEncDecBase> EncryptorFor(int version, int info) {
    switch (CKWDEncDecBase::SelectEncryptor(version, info)) {
        case CKWDEncDecBase::EKind::kPlain:
            return std::make_unique<CKWDEncDecPlain>();
        case CKWDEncDecBase::EKind::kConstKey:
            return std::make_unique<CKWDEncDecConstKey>();
        case CKWDEncDecBase::EKind::kVarKeyHostAndPort:
        case CKWDEncDecBase::EKind::kVarKeyPort: {
            auto* material = new PortMaterial();
            material->generateFromMaterial();
            return std::make_unique<CKWDEncDecVarKey>(material);
        }
        case CKWDEncDecBase::EKind::kNone:
            break;
    }
    return nullptr;
}

CKWDMessageElement* CloneOf(CKWDMessageElement const& element) {
    if (auto const* request = dynamic_cast<CKWDRequestBase const*>(&element))
        return request->Clone();
    if (auto const* response = dynamic_cast<CKWDResponseBase const*>(&element))
        return response->Clone();
    std::abort();  // every element is a request or a response
}

// What was loaded writes out and loads back to the same types.
void CheckRoundTrip(CKWDMessage const& loaded, CKWDEncDecBase& encryptor) {
    CKWDMessage answer;
    answer.SetHeader(CKWDHeader(CKWDHeader::GetCurrentVersionNumber(), 3));
    answer.SetEncryptorDecryptor(&encryptor);
    for (auto const& element : loaded.GetMessageElementsList())
        answer.AddMessageElement(CloneOf(*element));
    destructablestring const text = answer.WriteMessageToXmlStr();
    CKWDMessage again;
    again.SetEncryptorDecryptor(&encryptor);
    again.LoadMessageFromXmlStr(text);
    auto const& before = loaded.GetMessageElementsList();
    auto const& after = again.GetMessageElementsList();
    if (before.size() != after.size())
        std::abort();
    for (auto b = before.begin(), a = after.begin(); b != before.end(); ++b, ++a)
        if (!((*b)->GetMessageElementType() == (*a)->GetMessageElementType()))
            std::abort();
}

void ReadAsDaemon(MuscleString const& text) {
    CKWDMessage header;
    try {
        header.LoadMessageHeaderFromXmlStr(text);
    } catch (CQZGException const&) {
        return;
    }
    std::unique_ptr<CKWDEncDecBase> encryptor =
        EncryptorFor(header.GetProtocolVersion(), header.GetProtocolInfo() & 0xFF);
    if (!encryptor)
        return;
    CKWDMessage message;
    message.SetEncryptorDecryptor(encryptor.get());
    try {
        message.LoadMessageFromXmlStr(text);
    } catch (CQZGException const&) {
        return;
    }
    CheckRoundTrip(message, *encryptor);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vqcrypto_init_ex(0);
    vqcpdef_register_all_algs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    // A message arrives as a text that ends at its zero byte.
    std::string const input(reinterpret_cast<char const*>(data), size);
    MuscleString const text(input.c_str());
    ReadAsDaemon(text);

    PortMaterial* material = new PortMaterial();
    material->generateFromMaterial();
    CKWDEncDecVarKey sealer(material);
    std::string const sealed =
        std::string(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><Message>"
            "<Header><ProtocolVersion>980000</ProtocolVersion><ProtocolInfo>3"
            "</ProtocolInfo></Header><Elements>") +
        sealer.EncryptMessage(destructablestring(text)).Cstr() + "</Elements></Message>";
    ReadAsDaemon(sealed.c_str());
    return 0;
}
