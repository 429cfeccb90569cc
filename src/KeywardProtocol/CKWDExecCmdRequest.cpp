#include "KeywardProtocol/CKWDExecCmdRequest.h"

Stringic const CKWDExecCmdRequest::XML_KEY_EXEC_CMD_REQUEST("ExecCmdRequest");
Stringic const CKWDExecCmdRequest::XML_KEY_COMMAND("Command");
Stringic const CKWDExecCmdRequest::XML_KEY_COMMAND_ARGUMENTS("CommandArgs");
Stringic const CKWDExecCmdRequest::XML_KEY_COMMAND_ARGUMENTS_ITEM("Arg");
Stringic const CKWDExecCmdRequest::XML_KEY_DAXSU_OPTIONS("DaxsuOptions");
Stringic const CKWDExecCmdRequest::XML_KEY_DAXSU_INFORMATION("DaxsuInfo");
Stringic const CKWDExecCmdRequest::XML_KEY_ENVIRONMENT_VARIABLES("EnvironmentVariables");
Stringic const CKWDExecCmdRequest::XML_KEY_ENVIRONMENT_VARIABLES_ITEM("EnvVar");
Stringic const CKWDExecCmdRequest::XML_KEY_RUX_REQUEST_TYPE("RUXRequestType");
MuscleString const CKWDExecCmdRequest::DAXSU_OPTION_PASSWORD("p");

CKWDExecCmdRequest::CKWDExecCmdRequest() = default;

CKWDExecCmdRequest::CKWDExecCmdRequest(CKWDMapList descriptors, MuscleString command,
                                       CKWDStringList arguments, CKWDSecretMap options,
                                       CKWDStringMap information, CKWDStringList environment,
                                       ERUXRequestType type)
    : CKWDElementLevel(descriptors),
      m_command(command),
      m_arguments(std::move(arguments)),
      m_options(std::move(options)),
      m_information(std::move(information)),
      m_environment(std::move(environment)),
      m_type(type) {}

CKWDExecCmdRequest::~CKWDExecCmdRequest() = default;

Stringic CKWDExecCmdRequest::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_EXEC_CMD_REQUEST;
}

CKWDFields CKWDExecCmdRequest::Fields() {
    using F = CKWDField;
    return {
        F(XML_KEY_COMMAND, &m_command),
        F(XML_KEY_COMMAND_ARGUMENTS, &m_arguments, F::kAll, &XML_KEY_COMMAND_ARGUMENTS_ITEM),
        F(XML_KEY_DAXSU_OPTIONS, &m_options),
        F(XML_KEY_DAXSU_INFORMATION, &m_information),
        F(XML_KEY_ENVIRONMENT_VARIABLES, &m_environment, F::kAll,
          &XML_KEY_ENVIRONMENT_VARIABLES_ITEM),
        F(XML_KEY_RUX_REQUEST_TYPE, &m_type),
    };
}
