// The provider messages of a cached password request, each step of the
// message layer beside a raw counterpart that does the same work with plain
// string handling and OpenSSL called directly, at 1 and 8 threads (each
// thread with its own key, as the daemon's pool threads and the client's
// callers are):
//
//   Message_WriteSealRequest     the client writes a password request and
//                                seals its elements (WriteMessageToXmlStr)
//   Message_RawWriteSealRequest  the same text built by appends, sealed as
//                                AES-128-CBC over text and SHA-1, in hex
//   Message_ParseUnsealRequest   the daemon loads the sealed request
//                                (LoadMessageFromXmlStr: parse, unseal,
//                                parse the elements, build the request)
//   Message_RawParseUnsealRequest  the same text cut at its tags, unsealed
//                                and its fields found by search
//   Message_(Raw)ParseUnsealRequestAfterPause/P  both, each time after the
//                                thread slept P microseconds (see Iterate)
//   Message_BuildSealAnswer      the daemon writes the password answer
//   Message_RawBuildSealAnswer   its raw counterpart
//   Message_ReadAnswer           the client loads the sealed answer
//   Message_RawReadAnswer        its raw counterpart
//
// The elements part alone, through the protocol's own tree, reader and
// writer beside the XML library's document model, parser and writer that the
// message layer used before:
//
//   Elements_FormWriteAnswer     the answer's elements built into the
//                                protocol's tree and written (KWDWriteXml)
//   Elements_CheckCarriedAnswer  the daemon's check that the answer's
//                                password and properties travel as they
//                                stand, before it builds the answer
//   Elements_LibraryWriteAnswer  the same tree built again in a library
//                                document and written by the thread's writer
//   Elements_FormReadRequest     the request's elements text read by the
//                                protocol's reader and the request loaded
//   Elements_LibraryReadRequest  the same text parsed by the thread's
//                                parser and its elements visited (the
//                                protocol no longer loads from its nodes)

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "KeywardProtocol/CKWDEncDecVarKey.h"
#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "KeywardProtocol/CKWDPasswordResponse.h"
#include "KeywardProtocol/CKWDSerializable.h"
#include "KeywardProtocol/KWDXmlReader.h"
#include "KeywardProtocol/KWDXmlWriter.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/CQZXMLLib.h"
#include "QZXML/CQZXMLThreadObjects.h"

namespace {

constexpr char kPort[] = "50123";

// The XML and cryptography libraries run for the whole program.
CQZXMLLib& Library() {
    static CQZXMLLib library(true);
    static bool const crypto =
        vqcrypto_init_ex(0) == VQCRYPTO_OK && vqcpdef_register_all_algs() == VQCRYPTO_OK;
    if (!crypto)
        throw std::runtime_error("the cryptography library does not start");
    return library;
}

class PortMaterial : public IKWDMaterial {
public:
    void generateFromMaterial() override {
        ResetKeyMaterialArray();
        addMaterial(kPort);
    }
    void ErrorRebuild() override { generateFromMaterial(); }
};

std::unique_ptr<CKWDEncDecVarKey> MakeEncryptor() {
    auto* material = new PortMaterial;
    material->generateFromMaterial();
    return std::make_unique<CKWDEncDecVarKey>(material);
}

std::unique_ptr<CKWDPasswordRequest> Request() {
    auto request = std::make_unique<CKWDPasswordRequest>(
        CKWDMapList{{"AppID", {"billing"}}}, CKWDStringList{"UserName", "Address"},
        CKWDPasswordRequest::PASSWORD_QUERY_TYPE_QUERY, "Safe=S1;Folder=Root;Object=db1-admin", 0,
        "nightly run", CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_EXACT_VALUE, false);
    request->SetExecutablePath("/opt/billing/bin/app");
    request->SetConnectionTimeout(30);
    request->SetRequestUuid("6f1c2a9e-0d4b-4c7e-9a51-3b2e8f0d7c11");
    return request;
}

std::unique_ptr<CKWDPasswordResponse> Answer() {
    return std::make_unique<CKWDPasswordResponse>(
        1, "Pa55w0rd-of-the-db1-admin", 0, "",
        CKWDStringMap{{"Address", "db1.example.test"}, {"UserName", "db1-admin"}}, false);
}

destructablestring WriteMessage(std::unique_ptr<CKWDMessageElement> element,
                                CKWDEncDecBase& encryptor) {
    CKWDMessage message;
    message.SetHeader(CKWDHeader(CKWDHeader::GetCurrentVersionNumber(), 3));
    message.AddMessageElement(std::move(element));
    message.SetEncryptorDecryptor(&encryptor);
    return message.WriteMessageToXmlStr();
}

// Raw counterparts: one AES-128 key, SHA-1 and hex straight through OpenSSL.
struct RawSeal {
    unsigned char key[16];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    RawSeal() { RAND_bytes(key, sizeof key); }
    ~RawSeal() { EVP_CIPHER_CTX_free(ctx); }

    std::string Seal(std::string const& plain) {
        unsigned char iv[16];
        RAND_bytes(iv, sizeof iv);
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<unsigned char const*>(plain.data()), plain.size(), digest);
        std::string out(16 + plain.size() + sizeof digest + 16, '\0');
        auto* o = reinterpret_cast<unsigned char*>(out.data());
        std::memcpy(o, iv, 16);
        int n = 0, m = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
        EVP_EncryptUpdate(ctx, o + 16, &n, reinterpret_cast<unsigned char const*>(plain.data()),
                          static_cast<int>(plain.size()));
        EVP_EncryptUpdate(ctx, o + 16 + n, &m, digest, sizeof digest);
        n += m;
        EVP_EncryptFinal_ex(ctx, o + 16 + n, &m);
        out.resize(16 + static_cast<std::size_t>(n + m));
        static char const hex[] = "0123456789ABCDEF";
        std::string text(out.size() * 2, '\0');
        for (std::size_t i = 0; i < out.size(); ++i) {
            text[2 * i] = hex[static_cast<unsigned char>(out[i]) >> 4];
            text[2 * i + 1] = hex[static_cast<unsigned char>(out[i]) & 15];
        }
        return text;
    }

    std::string Unseal(std::string const& text) {
        std::string bytes(text.size() / 2, '\0');
        auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(digit(text[2 * i]) << 4 | digit(text[2 * i + 1]));
        auto const* b = reinterpret_cast<unsigned char const*>(bytes.data());
        std::string plain(bytes.size(), '\0');
        auto* p = reinterpret_cast<unsigned char*>(plain.data());
        int n = 0, m = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, b);
        EVP_DecryptUpdate(ctx, p, &n, b + 16, static_cast<int>(bytes.size() - 16));
        EVP_DecryptFinal_ex(ctx, p + n, &m);
        plain.resize(static_cast<std::size_t>(n + m) - SHA_DIGEST_LENGTH);
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(p, plain.size(), digest);
        if (std::memcmp(digest, p + plain.size(), sizeof digest) != 0)
            plain.clear();
        return plain;
    }
};

std::string Tagged(char const* tag, std::string const& value) {
    return std::string("<") + tag + ">" + value + "</" + tag + ">";
}

// The text between <tag> and </tag> after `from`.
std::string Between(std::string const& text, char const* tag, std::size_t from = 0) {
    std::string const open = std::string("<") + tag + ">";
    std::size_t const start = text.find(open, from);
    if (start == std::string::npos)
        return std::string();
    std::size_t const end = text.find(std::string("</") + tag + ">", start);
    return text.substr(start + open.size(), end - start - open.size());
}

std::string const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
std::string const kHeader =
    "<Header><ProtocolVersion>980000</ProtocolVersion><ProtocolInfo>3</ProtocolInfo></Header>";

std::string RawRequestPlain() {
    return "<Elements><Element><ElementType>PasswordRequest</ElementType><RequestBase>" +
           Tagged("AppDescs", Tagged("AppID", "billing")) + Tagged("SdkType", "1") +
           Tagged("ExecPath", "/opt/billing/bin/app") + Tagged("ConnectionTimeout", "30") +
           Tagged("UUID", "6f1c2a9e-0d4b-4c7e-9a51-3b2e8f0d7c11") +
           "<PasswordRequest><RequiredProps><Prop>UserName</Prop><Prop>Address</Prop>"
           "</RequiredProps><QueryType>1</QueryType>" +
           Tagged("Query", "Safe=S1;Folder=Root;Object=db1-admin") +
           "<LockTime>0</LockTime><Reason>nightly run</Reason><QueryFormat>1</QueryFormat>"
           "<FailRequestOnPasswordChange>false</FailRequestOnPasswordChange></PasswordRequest>"
           "</RequestBase></Element></Elements>";
}

std::string RawAnswerPlain() {
    return "<Elements><Element><ElementType>PasswordResponse</ElementType><ResponseBase>"
           "<ResponseId>1</ResponseId><PasswordResponse>" +
           Tagged("Password", "Pa55w0rd-of-the-db1-admin") +
           "<Flags>0</Flags><AlterPassword></AlterPassword><PassProps>" +
           Tagged("Address", "db1.example.test") + Tagged("UserName", "db1-admin") +
           "</PassProps><PasswordChangeInProcess>false</PasswordChangeInProcess>"
           "</PasswordResponse></ResponseBase></Element></Elements>";
}

std::string RawMessage(RawSeal& seal, std::string const& plain) {
    return kDeclaration + "<Message>" + kHeader + "<Elements>" + seal.Seal(plain) +
           "</Elements></Message>";
}

void Message_WriteSealRequest(benchmark::State& state) {
    Library();
    auto encryptor = MakeEncryptor();
    for (auto _ : state) {
        destructablestring text = WriteMessage(Request(), *encryptor);
        benchmark::DoNotOptimize(text.Cstr());
    }
}

void Message_RawWriteSealRequest(benchmark::State& state) {
    RawSeal seal;
    for (auto _ : state) {
        std::string text = RawMessage(seal, RawRequestPlain());
        benchmark::DoNotOptimize(text.data());
    }
}

// Runs `step` once an iteration. With `paused`, each time after the thread
// has slept for state.range(0) microseconds (not timed), as a pool thread
// sleeps between the requests it serves. On a host whose idle processors
// run other work, what the step left in the caches and branch predictors
// is gone by then: the figures beside the ones without a pause show how
// much more a request's steps cost in the daemon than in a loop, on this
// host.
template <class Step>
void Iterate(benchmark::State& state, bool paused, Step&& step) {
    std::chrono::microseconds const pause(paused ? state.range(0) : 0);
    for (auto _ : state) {
        if (paused) {
            state.PauseTiming();
            std::this_thread::sleep_for(pause);
            state.ResumeTiming();
        }
        step();
    }
}

void ParseUnsealRequest(benchmark::State& state, bool paused) {
    Library();
    auto encryptor = MakeEncryptor();
    destructablestring const text = WriteMessage(Request(), *encryptor);
    Iterate(state, paused, [&] {
        CKWDMessage message;
        message.SetEncryptorDecryptor(encryptor.get());
        message.LoadMessageFromXmlStr(text);
        benchmark::DoNotOptimize(message.GetMessageElementsList().front().get());
    });
}

void RawParseUnsealRequest(benchmark::State& state, bool paused) {
    RawSeal seal;
    std::string const text = RawMessage(seal, RawRequestPlain());
    Iterate(state, paused, [&] {
        std::string const version = Between(text, "ProtocolVersion");
        std::string const plain = seal.Unseal(Between(text, "Elements"));
        std::string fields[] = {Between(plain, "AppID"),    Between(plain, "ExecPath"),
                                Between(plain, "UUID"),     Between(plain, "Prop"),
                                Between(plain, "Query"),    Between(plain, "Reason"),
                                Between(plain, "LockTime"), Between(plain, "QueryFormat")};
        benchmark::DoNotOptimize(fields);
        benchmark::DoNotOptimize(version.data());
    });
}

void Message_ParseUnsealRequest(benchmark::State& state) {
    ParseUnsealRequest(state, false);
}
void Message_RawParseUnsealRequest(benchmark::State& state) {
    RawParseUnsealRequest(state, false);
}
void Message_ParseUnsealRequestAfterPause(benchmark::State& state) {
    ParseUnsealRequest(state, true);
}
void Message_RawParseUnsealRequestAfterPause(benchmark::State& state) {
    RawParseUnsealRequest(state, true);
}

void Message_BuildSealAnswer(benchmark::State& state) {
    Library();
    auto encryptor = MakeEncryptor();
    for (auto _ : state) {
        destructablestring text = WriteMessage(Answer(), *encryptor);
        benchmark::DoNotOptimize(text.Cstr());
    }
}

void Message_RawBuildSealAnswer(benchmark::State& state) {
    RawSeal seal;
    for (auto _ : state) {
        std::string text = RawMessage(seal, RawAnswerPlain());
        benchmark::DoNotOptimize(text.data());
    }
}

void Message_ReadAnswer(benchmark::State& state) {
    Library();
    auto encryptor = MakeEncryptor();
    destructablestring const text = WriteMessage(Answer(), *encryptor);
    for (auto _ : state) {
        CKWDMessage message;
        message.SetEncryptorDecryptor(encryptor.get());
        message.LoadMessageFromXmlStr(text);
        auto const* answer = dynamic_cast<CKWDPasswordResponse const*>(
            message.GetMessageElementsList().front().get());
        benchmark::DoNotOptimize(answer);
    }
}

void Message_RawReadAnswer(benchmark::State& state) {
    RawSeal seal;
    std::string const text = RawMessage(seal, RawAnswerPlain());
    for (auto _ : state) {
        std::string const version = Between(text, "ProtocolVersion");
        std::string const plain = seal.Unseal(Between(text, "Elements"));
        std::string fields[] = {Between(plain, "ResponseId"), Between(plain, "Password"),
                                Between(plain, "Address"), Between(plain, "UserName"),
                                Between(plain, "PasswordChangeInProcess")};
        benchmark::DoNotOptimize(fields);
        benchmark::DoNotOptimize(version.data());
    }
}

constexpr int kVersion = 980000;

// The elements of `element` written into `doc` under a new "Elements" node.
CKWDXmlNode BuildElements(CKWDMessageElement& element, CKWDXmlDocument& doc) {
    CKWDXmlNode elements = doc.CreateElement("Elements");
    element.WriteToXML(kVersion, doc, elements);
    CKWDXmlNode root = doc.GetRootElement();
    root.AppendChild(elements);
    return elements;
}

// The same nodes as `from` and below it, made in the library document `doc`.
CQZXMLDomNode LibraryCopy(KWDXmlNode const* from, CQZXMLDomDocument& doc) {
    if (from->kind == KWDXmlNode::kText)
        return doc.CreateTextElement(std::string(from->data));
    CQZXMLDomNode copy = doc.CreateElement(std::string(from->data));
    for (KWDXmlNode const* child = from->first; child; child = child->next) {
        CQZXMLDomNode part = LibraryCopy(child, doc);
        copy.AppendChild(part);
    }
    return copy;
}

void Elements_FormWriteAnswer(benchmark::State& state) {
    auto const answer = Answer();
    for (auto _ : state) {
        CKWDXmlDocument doc = CKWDXmlDocument::Create("Message");
        CKWDXmlNode elements = BuildElements(*answer, doc);
        CKWDWipedText text;
        KWDWriteXml(elements, text.Text());
        benchmark::DoNotOptimize(text.Text().data());
    }
}

// What the daemon checks of a cached answer before it builds it: that the
// password and each property travel as they stand (CKWDSerializable).
void Elements_CheckCarriedAnswer(benchmark::State& state) {
    destructablestring const password("Pa55w0rd-of-the-db1-admin");
    CKWDStringMap const properties{{"Address", "db1.example.test"}, {"UserName", "db1-admin"}};
    for (auto _ : state) {
        bool carried =
            CKWDSerializable::WhyTextIsNotCarried({password.Cstr(), password.Length()}) == nullptr;
        for (auto const& [name, value] : properties)
            carried =
                carried &&
                CKWDSerializable::WhyNameIsNotCarried({name.Cstr(), name.Length()}) == nullptr &&
                CKWDSerializable::WhyTextIsNotCarried({value.Cstr(), value.Length()}) == nullptr;
        benchmark::DoNotOptimize(carried);
    }
}

void Elements_LibraryWriteAnswer(benchmark::State& state) {
    Library();
    auto const answer = Answer();
    CKWDXmlDocument built = CKWDXmlDocument::Create("Message");
    CKWDXmlNode const tree = BuildElements(*answer, built);
    for (auto _ : state) {
        CQZXMLThreadLease lease;
        CQZXMLDomDocument doc = CQZXMLDomDocument::Create("Message");
        CQZXMLDomNode elements = LibraryCopy(tree.Get(), doc);
        CQZXMLDomNode root = doc.GetRootElement();
        root.AppendChild(elements);
        CKWDWipedText text(lease.Writer().Write(elements));
        benchmark::DoNotOptimize(text.Text().data());
        doc.Release();
    }
}

// The request's plain elements text, as the message layer seals it.
std::string RequestElements() {
    auto const request = Request();
    CKWDXmlDocument doc = CKWDXmlDocument::Create("Message");
    CKWDXmlNode elements = BuildElements(*request, doc);
    std::string text;
    KWDWriteXml(elements, text);
    return text;
}

void Elements_FormReadRequest(benchmark::State& state) {
    std::string const text = RequestElements();
    for (auto _ : state) {
        std::string why;
        std::unique_ptr<CKWDXmlTree> tree = KWDReadXml(text.data(), text.size(), why);
        CKWDXmlDocument doc(tree.get());
        CKWDXmlNode root = doc.GetRootElement();
        for (CKWDXmlNode node = root.GetFirstChild(CKWDXmlNode::NODE_TYPE_ELEMENT, "Element");
             !node.IsEmpty();
             node = node.GetNextSibling(CKWDXmlNode::NODE_TYPE_ELEMENT, "Element")) {
            auto element =
                CKWDMessageElement::CreateAndLoadMessageElementFromXml(kVersion, doc, node);
            benchmark::DoNotOptimize(element.get());
        }
    }
}

void Elements_LibraryReadRequest(benchmark::State& state) {
    Library();
    std::string const text = RequestElements();
    for (auto _ : state) {
        CQZXMLThreadLease lease;
        lease.Parser().Parse("", text, false);
        CQZXMLDomNode root = lease.Parser().GetDocument().GetRootElement();
        for (CQZXMLDomNode node = root.GetFirstChild(CQZXMLDomNode::NODE_TYPE_ELEMENT, "Element");
             !node.IsEmpty();
             node = node.GetNextSibling(CQZXMLDomNode::NODE_TYPE_ELEMENT, "Element"))
            benchmark::DoNotOptimize(node.GetInternalDomNode());
    }
}

}  // namespace

BENCHMARK(Elements_FormWriteAnswer)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(Elements_CheckCarriedAnswer)->Threads(1)->UseRealTime();
BENCHMARK(Elements_LibraryWriteAnswer)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(Elements_FormReadRequest)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(Elements_LibraryReadRequest)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(Message_WriteSealRequest)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(Message_RawWriteSealRequest)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(Message_ParseUnsealRequest)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(Message_RawParseUnsealRequest)->Threads(1)->Threads(8)->UseRealTime();
// A set number of loads: the sleeps are not timed, and timing them to the
// library's minimum would take minutes.
BENCHMARK(Message_ParseUnsealRequestAfterPause)->Arg(0)->Arg(300)->Arg(1000)->Iterations(3000);
BENCHMARK(Message_RawParseUnsealRequestAfterPause)->Arg(0)->Arg(300)->Arg(1000)->Iterations(3000);
BENCHMARK(Message_BuildSealAnswer)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(Message_RawBuildSealAnswer)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(Message_ReadAnswer)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(Message_RawReadAnswer)->Threads(1)->Threads(8)->UseRealTime();
