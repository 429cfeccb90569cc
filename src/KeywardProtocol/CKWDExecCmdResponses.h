#pragma once
// The answers of the command-execution service (outside this system) to a
// command-execution request:
//   CKWDAckResponse        the command was accepted (the su front end also
//                          sends one, response id 0, when it passes no
//                          descriptors); its node "AckResponse" is empty;
//   CKWDExecCmdResponse    the command ended: "CommandRc" (its exit code),
//                          "CommandOutput", "CommandLength" (the number of
//                          output bytes the su front end relays);
//   CKWDExecRSCmdResponse  the restricted-shell decision: "Rc", "ErrorMessage",
//                          "CmdBitLevel", "PreloadType" (bits below),
//                          "AllowWritablePath", "DenyWritablePath"; an
//                          answer read from XML reports a key the service
//                          left out as an attribute without values (the
//                          guard refuses such an answer rather than take a
//                          default for a rule).
// Attribute names are the key names; others go to the response base.
// Not synchronised.

#include <vector>

#include "KeywardProtocol/CKWDResponseBase.h"

class CKWDAckResponse : public CKWDElementLevel<CKWDAckResponse, CKWDResponseBase> {
public:
    CKWDAckResponse();
    explicit CKWDAckResponse(unsigned int responseId);
    ~CKWDAckResponse() override;

    Stringic GetMessageElementType() const override;
    CKWDResponseBase* Clone() const override { return new CKWDAckResponse(*this); }

    static Stringic const XML_KEY_ACK_RESPONSE;  // "AckResponse"
    static Stringic const& LevelNodeName() { return XML_KEY_ACK_RESPONSE; }

protected:
    friend class CKWDElementLevel<CKWDAckResponse, CKWDResponseBase>;
    CKWDFields Fields() { return {}; }
};

class CKWDExecCmdResponse : public CKWDElementLevel<CKWDExecCmdResponse, CKWDResponseBase> {
public:
    CKWDExecCmdResponse();
    CKWDExecCmdResponse(unsigned int responseId, int commandRc, MuscleString commandOutput,
                        int commandOutputLength);
    ~CKWDExecCmdResponse() override;

    Stringic GetMessageElementType() const override;
    CKWDResponseBase* Clone() const override { return new CKWDExecCmdResponse(*this); }

    int GetCommandRc() const { return m_commandRc; }
    void SetCommandRc(int rc) { m_commandRc = rc; }
    MuscleString GetCommandOutput() const { return m_commandOutput; }
    void SetCommandOutput(MuscleString output) { m_commandOutput = output; }
    int GetCommandOutputLength() const { return m_commandLength; }
    void SetCommandOutputLength(int length) { m_commandLength = length; }

    // Whether a relay that has passed `relayedBytes` bytes of output has all
    // of it. The count is a lower bound, not an exact target: terminal output
    // processing (a line feed becoming CR LF) and the service's own count may
    // differ from what arrives, so a relay stops once it reaches or passes
    // the count (or when the terminal closes), never only on equality.
    bool IsOutputComplete(long long relayedBytes) const { return relayedBytes >= m_commandLength; }

    static Stringic const XML_KEY_EXEC_CMD_RESPONSE;  // "ExecCmdResponse"
    static Stringic const XML_KEY_COMMAND_RC;         // "CommandRc"
    static Stringic const XML_KEY_COMMAND_OUTPUT;     // "CommandOutput"
    static Stringic const XML_KEY_COMMAND_LENGTH;     // "CommandLength"
    static Stringic const& LevelNodeName() { return XML_KEY_EXEC_CMD_RESPONSE; }

protected:
    friend class CKWDElementLevel<CKWDExecCmdResponse, CKWDResponseBase>;
    CKWDFields Fields();

private:
    int m_commandRc = 0;
    MuscleString m_commandOutput;
    int m_commandLength = 0;
};

class CKWDExecRSCmdResponse : public CKWDElementLevel<CKWDExecRSCmdResponse, CKWDResponseBase> {
public:
    // Restrictions of a program the preload guard starts ("PreloadType").
    enum EPreloadType : int {
        PRELOAD_TYPE_NO_EXEC = 1,              // the program may start no other program
        PRELOAD_TYPE_EXTENDED_PROTECTION = 2,  // nothing under the installation may change
        PRELOAD_TYPE_RESTRICTED_SHELL = 4,     // every exec and foreign kill is asked
        PRELOAD_TYPE_WRITABLE_PATHS = 8,       // writes follow the writable-path rules
    };

    CKWDExecRSCmdResponse();
    CKWDExecRSCmdResponse(unsigned int responseId, bool rc, Stringic errorMessage,
                          int commandBitLevel, int preloadType, MuscleString allowWritablePath,
                          MuscleString denyWritablePath);
    ~CKWDExecRSCmdResponse() override;

    Stringic GetMessageElementType() const override;
    CKWDResponseBase* Clone() const override { return new CKWDExecRSCmdResponse(*this); }

    bool GetRc() const { return m_rc; }
    void SetRc(bool rc) { m_rc = rc; }
    Stringic GetErrorMessage() const { return m_errorMessage; }
    void SetErrorMessage(Stringic message) { m_errorMessage = message; }
    int GetCommandBitLevel() const { return m_bitLevel; }
    void SetCommandBitLevel(int level) { m_bitLevel = level; }
    int GetPreloadType() const { return m_preloadType; }
    void SetPreloadType(int type) { m_preloadType = type; }
    MuscleString GetAllowWritablePath() const { return m_allowWritablePath; }
    void SetAllowWritablePath(MuscleString path) { m_allowWritablePath = path; }
    MuscleString GetDenyWritablePath() const { return m_denyWritablePath; }
    void SetDenyWritablePath(MuscleString path) { m_denyWritablePath = path; }

    static Stringic const XML_KEY_EXEC_RS_CMD_RESPONSE;  // "ExecRSCmdResponse"
    static Stringic const XML_KEY_RC;                    // "Rc"
    static Stringic const XML_KEY_ERROR_MESSAGE;         // "ErrorMessage"
    static Stringic const XML_KEY_CMD_BIT_LEVEL;         // "CmdBitLevel"
    static Stringic const XML_KEY_PRELOAD_TYPE;          // "PreloadType"
    static Stringic const XML_KEY_ALLOW_WRITABLE_PATH;   // "AllowWritablePath"
    static Stringic const XML_KEY_DENY_WRITABLE_PATH;    // "DenyWritablePath"
    static Stringic const& LevelNodeName() { return XML_KEY_EXEC_RS_CMD_RESPONSE; }

    CKWDXmlNode LoadFromXML(int protocolVersion, CKWDXmlDocument& doc, CKWDXmlNode& node) override;
    CKWDAttributeValues GetAttribute(Stringic const& name) override;

protected:
    friend class CKWDElementLevel<CKWDExecRSCmdResponse, CKWDResponseBase>;
    CKWDFields Fields();

private:
    std::vector<Stringic> m_absentKeys;  // keys of this level the XML lacked
    bool m_rc = false;
    Stringic m_errorMessage;
    int m_bitLevel = 0;
    int m_preloadType = 0;
    MuscleString m_allowWritablePath;
    MuscleString m_denyWritablePath;
};
