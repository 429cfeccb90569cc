#pragma once
// The command-execution request of the su front end and the preload guard
// to the command-execution service (outside this system): the command, its
// arguments, the front end's options, facts about the client's session, its
// environment and the dialogue (request type).
//
// XML: "ExecCmdRequest" inside "RequestBase", holding "Command",
// "CommandArgs" ("Arg" items), "DaxsuOptions" (names compare with case),
// "DaxsuInfo" (names compare without case), "EnvironmentVariables"
// ("EnvVar" items), "RUXRequestType". Attribute names are the key names; the
// maps take "DaxsuOptions.<name>" and "DaxsuInfo.<name>".
//
// Secrets: after the service asks for it (error 123) the options hold the
// user's Vault password under "p"; the options are kept in wiping strings,
// and the message trace masks the "p" key. Not synchronised.

#include "KeywardProtocol/CKWDRequestBase.h"

class CKWDExecCmdRequest : public CKWDElementLevel<CKWDExecCmdRequest, CKWDRequestBase> {
public:
    enum ERUXRequestType : int {
        RUX_REQUEST_NONE = 0,
        RUX_REQUEST_EXEC_CMD = 1,     // su front end: run a command
        RUX_REQUEST_EXEC_RS_CMD = 2,  // preload guard: restricted-shell check
        RUX_REQUEST_LIST_ACLS = 3,    // su front end: list the user's ACLs
    };

    CKWDExecCmdRequest();
    CKWDExecCmdRequest(CKWDMapList descriptors, MuscleString command, CKWDStringList arguments,
                       CKWDSecretMap options, CKWDStringMap information, CKWDStringList environment,
                       ERUXRequestType type);
    CKWDExecCmdRequest(CKWDExecCmdRequest const&) = default;
    CKWDExecCmdRequest& operator=(CKWDExecCmdRequest const&) = default;
    ~CKWDExecCmdRequest() override;

    Stringic GetMessageElementType() const override;
    CKWDRequestBase* Clone() const override { return new CKWDExecCmdRequest(*this); }

    MuscleString GetCommand() const { return m_command; }
    void SetCommand(MuscleString const& command) { m_command = command; }
    CKWDStringList GetCommandArguments() const { return m_arguments; }
    void SetCommandArguments(CKWDStringList const& arguments) { m_arguments = arguments; }
    CKWDSecretMap GetDaxsuOptionsMap() const { return m_options; }
    void SetDaxsuOptionsMap(CKWDSecretMap const& options) { m_options = options; }
    CKWDStringMap GetDaxsuInformationMap() const { return m_information; }
    void SetDaxsuInformationMap(CKWDStringMap const& information) { m_information = information; }
    CKWDStringList GetEnvironmentVariablesList() const { return m_environment; }
    void SetEnvironmentVariablesList(CKWDStringList const& environment) {
        m_environment = environment;
    }
    ERUXRequestType GetRUXRequestType() const { return static_cast<ERUXRequestType>(m_type); }
    void SetRUXRequestType(ERUXRequestType type) { m_type = type; }

    static Stringic const XML_KEY_EXEC_CMD_REQUEST;            // "ExecCmdRequest"
    static Stringic const XML_KEY_COMMAND;                     // "Command"
    static Stringic const XML_KEY_COMMAND_ARGUMENTS;           // "CommandArgs"
    static Stringic const XML_KEY_COMMAND_ARGUMENTS_ITEM;      // "Arg"
    static Stringic const XML_KEY_DAXSU_OPTIONS;               // "DaxsuOptions"
    static Stringic const XML_KEY_DAXSU_INFORMATION;           // "DaxsuInfo"
    static Stringic const XML_KEY_ENVIRONMENT_VARIABLES;       // "EnvironmentVariables"
    static Stringic const XML_KEY_ENVIRONMENT_VARIABLES_ITEM;  // "EnvVar"
    static Stringic const XML_KEY_RUX_REQUEST_TYPE;            // "RUXRequestType"
    // The option under which the Vault password travels.
    static MuscleString const DAXSU_OPTION_PASSWORD;  // "p"

    static Stringic const& LevelNodeName() { return XML_KEY_EXEC_CMD_REQUEST; }

protected:
    friend class CKWDElementLevel<CKWDExecCmdRequest, CKWDRequestBase>;
    CKWDFields Fields();

private:
    MuscleString m_command;
    CKWDStringList m_arguments;
    CKWDSecretMap m_options;
    CKWDStringMap m_information;
    CKWDStringList m_environment;
    int m_type = RUX_REQUEST_NONE;
};
