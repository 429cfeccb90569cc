#include "KeywardProtocol/CKWDExecCmdResponses.h"

#include <algorithm>

#include "KeywardProtocol/KWDXml.h"

Stringic const CKWDAckResponse::XML_KEY_ACK_RESPONSE("AckResponse");
Stringic const CKWDExecCmdResponse::XML_KEY_EXEC_CMD_RESPONSE("ExecCmdResponse");
Stringic const CKWDExecCmdResponse::XML_KEY_COMMAND_RC("CommandRc");
Stringic const CKWDExecCmdResponse::XML_KEY_COMMAND_OUTPUT("CommandOutput");
Stringic const CKWDExecCmdResponse::XML_KEY_COMMAND_LENGTH("CommandLength");
Stringic const CKWDExecRSCmdResponse::XML_KEY_EXEC_RS_CMD_RESPONSE("ExecRSCmdResponse");
Stringic const CKWDExecRSCmdResponse::XML_KEY_RC("Rc");
Stringic const CKWDExecRSCmdResponse::XML_KEY_ERROR_MESSAGE("ErrorMessage");
Stringic const CKWDExecRSCmdResponse::XML_KEY_CMD_BIT_LEVEL("CmdBitLevel");
Stringic const CKWDExecRSCmdResponse::XML_KEY_PRELOAD_TYPE("PreloadType");
Stringic const CKWDExecRSCmdResponse::XML_KEY_ALLOW_WRITABLE_PATH("AllowWritablePath");
Stringic const CKWDExecRSCmdResponse::XML_KEY_DENY_WRITABLE_PATH("DenyWritablePath");

CKWDAckResponse::CKWDAckResponse() = default;
CKWDAckResponse::CKWDAckResponse(unsigned int responseId) : CKWDElementLevel(responseId) {}
CKWDAckResponse::~CKWDAckResponse() = default;

Stringic CKWDAckResponse::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_ACK_RESPONSE;
}

CKWDExecCmdResponse::CKWDExecCmdResponse() = default;

CKWDExecCmdResponse::CKWDExecCmdResponse(unsigned int responseId, int commandRc,
                                         MuscleString commandOutput, int commandOutputLength)
    : CKWDElementLevel(responseId),
      m_commandRc(commandRc),
      m_commandOutput(commandOutput),
      m_commandLength(commandOutputLength) {}

CKWDExecCmdResponse::~CKWDExecCmdResponse() = default;

Stringic CKWDExecCmdResponse::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_EXEC_CMD_RESPONSE;
}

CKWDFields CKWDExecCmdResponse::Fields() {
    return {
        CKWDField(XML_KEY_COMMAND_RC, &m_commandRc),
        CKWDField(XML_KEY_COMMAND_OUTPUT, &m_commandOutput),
        CKWDField(XML_KEY_COMMAND_LENGTH, &m_commandLength),
    };
}

CKWDExecRSCmdResponse::CKWDExecRSCmdResponse() = default;

CKWDExecRSCmdResponse::CKWDExecRSCmdResponse(unsigned int responseId, bool rc,
                                             Stringic errorMessage, int commandBitLevel,
                                             int preloadType, MuscleString allowWritablePath,
                                             MuscleString denyWritablePath)
    : CKWDElementLevel(responseId),
      m_rc(rc),
      m_errorMessage(errorMessage),
      m_bitLevel(commandBitLevel),
      m_preloadType(preloadType),
      m_allowWritablePath(allowWritablePath),
      m_denyWritablePath(denyWritablePath) {}

CKWDExecRSCmdResponse::~CKWDExecRSCmdResponse() = default;

Stringic CKWDExecRSCmdResponse::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_EXEC_RS_CMD_RESPONSE;
}

CKWDFields CKWDExecRSCmdResponse::Fields() {
    return {
        CKWDField(XML_KEY_RC, &m_rc),
        CKWDField(XML_KEY_ERROR_MESSAGE, static_cast<MuscleString*>(&m_errorMessage)),
        CKWDField(XML_KEY_CMD_BIT_LEVEL, &m_bitLevel),
        CKWDField(XML_KEY_PRELOAD_TYPE, &m_preloadType),
        CKWDField(XML_KEY_ALLOW_WRITABLE_PATH, &m_allowWritablePath),
        CKWDField(XML_KEY_DENY_WRITABLE_PATH, &m_denyWritablePath),
    };
}

CKWDXmlNode CKWDExecRSCmdResponse::LoadFromXML(int protocolVersion, CKWDXmlDocument& doc,
                                               CKWDXmlNode& node) {
    using Level = CKWDElementLevel<CKWDExecRSCmdResponse, CKWDResponseBase>;
    CKWDXmlNode level = Level::LoadFromXML(protocolVersion, doc, node);
    std::vector<Stringic> present;
    KWDForEachElementChild(
        level, [&](CKWDXmlNode& child) { present.emplace_back(child.GetName().c_str()); });
    m_absentKeys.clear();
    for (CKWDField const& row : Fields())
        if (std::find(present.begin(), present.end(), row.Key()) == present.end())
            m_absentKeys.push_back(row.Key());
    return level;
}

CKWDAttributeValues CKWDExecRSCmdResponse::GetAttribute(Stringic const& name) {
    if (std::find(m_absentKeys.begin(), m_absentKeys.end(), name) != m_absentKeys.end())
        return {};
    return CKWDElementLevel<CKWDExecRSCmdResponse, CKWDResponseBase>::GetAttribute(name);
}
