#pragma once
// The header of a provider-protocol message, which always travels in clear:
// the protocol version (a.b.c as a x 100000 + b x 1000 + c; this system
// writes 9.80.0 = 980000) and the protocol information bits (1: the elements
// part is encrypted with AES, 2: the key has 128 bits).
//
// XML: "Header" holding "ProtocolVersion" and "ProtocolInfo" (decimal). On
// reading, the one "Header" child of the message's root is taken (003E for
// none or several); its keys compare without regard to case, a missing key
// leaves its field as it was, extra children are ignored.
// A plain value; not synchronised.

#include "KeywardProtocol/CKWDField.h"
#include "KeywardProtocol/CKWDSerializable.h"

class CKWDHeader : public CKWDSerializable {
public:
    static constexpr int PROTOCOL_VERSION_BEFORE_ENCRYPTION = 500;
    static constexpr int PROTOCOL_VERSION_BEFORE_VARIENT_KEY_ENCRYPTION = 720;
    static constexpr int PROTOCOL_VERSION_BEFORE_REMOVE_HOSTNAME_ENCRYPTION = 72020;
    static constexpr int ENCRYPTION_ALGO_AES = 1;
    static constexpr int KEY_SIZE_128 = 2;

    // Version -1, information 0.
    CKWDHeader() = default;
    CKWDHeader(int protocolVersion, int protocolInfo);
    CKWDHeader(CKWDHeader const&) = default;
    CKWDHeader& operator=(CKWDHeader const&) = default;
    ~CKWDHeader() override;

    void SetProtocolVersion(int version) { m_protocolVersion = version; }
    int GetProtocolVersion() const { return m_protocolVersion; }
    void SetProtocolInfo(int info) { m_protocolInfo = info; }
    int GetProtocolInfo() const { return m_protocolInfo; }

    static int GetVersionNumber(int major, int minor, int build);
    static int GetCurrentVersionNumber() { return GetVersionNumber(9, 80, 0); }

    // The new "Header" node, appended to `parent`; the version is not used.
    CKWDXmlNode WriteToXML(int protocolVersion, CKWDXmlDocument& doc, CKWDXmlNode& parent) override;
    // Reads the one "Header" child of `parent` and returns it.
    CKWDXmlNode LoadFromXML(int protocolVersion, CKWDXmlDocument& doc,
                            CKWDXmlNode& parent) override;

    static Stringic const XML_KEY_HEADER;            // "Header"
    static Stringic const XML_KEY_PROTOCOL_VERSION;  // "ProtocolVersion"
    static Stringic const XML_KEY_PROTOCOL_INFO;     // "ProtocolInfo"

private:
    CKWDFields Fields();

    int m_protocolVersion = -1;
    int m_protocolInfo = 0;
};
