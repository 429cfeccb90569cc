#include "QZProviderEngine/KWDConfSchemas.h"

#include <string>

namespace {

// The su front end's policy type and its simple types; `yesNo` comes with
// schema i.
constexpr char kSchemaH[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xs:schema id="TresselPoliciesDAXSu" elementFormDefault="qualified" xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:simpleType name="String_minLength_1">
    <xs:restriction base="xs:string">
      <xs:minLength value="1"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="DAXSuAuthenticationMethods">
    <xs:restriction base="xs:string">
      <xs:enumeration value="Default"/>
      <xs:enumeration value="Password"/>
      <xs:enumeration value="LDAP"/>
      <xs:enumeration value="RADIUS"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="YesNoAlwaysNo">
    <xs:restriction base="xs:string">
      <xs:enumeration value="Yes"/>
      <xs:enumeration value="No"/>
      <xs:enumeration value="AlwaysNo"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:complexType name="DAXSuType">
    <xs:sequence>
      <xs:element name="Commands" minOccurs="1" maxOccurs="1">
        <xs:annotation>
          <xs:appinfo>
            <editorType>aclgrid</editorType>
          </xs:appinfo>
        </xs:annotation>
        <xs:complexType>
          <xs:sequence/>
        </xs:complexType>
      </xs:element>
      <xs:element name="Defaults" minOccurs="1" maxOccurs="1">
        <xs:complexType>
          <xs:sequence/>
          <xs:attribute name="RequireAdditionalAuthentication" type="YesNoAlwaysNo" use="optional" default="Yes"/>
          <xs:attribute name="ResetEnvironmentVariables" type="YesNoAlwaysNo" use="optional" default="Yes"/>
          <xs:attribute name="KeepEnvironmentVariables" type="xs:string" use="optional" default="COLORS,DISPLAY,HOME,HOSTNAME,KRB5CCNAME,LS_COLORS,MAIL,PATH,PS1,PS2,TZ,XAUTHORITY,XAUTHORIZATION,LANGUAGE,LANG,LC_ALL,LC_COLLATE,LC_CTYPE,LC_MESSAGES,LC_MONETARY,LC_NUMERIC,LC_TIME,LC__FASTMSG,COLORTERM,TERM,LINGUAS"/>
          <xs:attribute name="DeleteEnvironmentVariables" type="xs:string" use="optional" default="IFS,CDPATH,LOCALDOMAIN,RES_OPTIONS,HOSTALIASES,NLSPATH,PATH_LOCALE,LD_LIBRARY_PATH,TERMINFO,TERMINFO_DIRS,TERMPATH,TERMCAP,ENV,BASH_ENV,PS4,GLOBIGNORE,SHELLOPTS,JAVA_TOOL_OPTIONS,PERLIO_DEBUG,PERLLIB,PERL5LIB,PERL5OPT,PERL5DBFPATH,NULLCMD,READNULLCMD,ZDOTDIR,TMPPREFIX,PYTHONHOME,PYTHONPATH,PYTHONINSPECT,RUBYLIB,RUBYOPT,LOCPATH,ODMPATH,ODMDIR,A__z"/>
          <xs:attribute name="SetEnvironmentVariables" type="YesNoAlwaysNo" use="optional" default="No"/>
          <xs:attribute name="SecurePath" type="xs:string" use="optional" default=""/>
          <xs:attribute name="StaySetUID" type="YesNoAlwaysNo" use="optional" default="No"/>
          <xs:attribute name="SetUserMaskOverride" type="xs:string" use="optional" default=""/>
          <xs:attribute name="PreserveGroups" type="YesNoAlwaysNo" use="optional" default="No"/>
          <xs:attribute name="PreventShellEscape" type="YesNoAlwaysNo" use="optional" default="No"/>
          <xs:attribute name="AllowedIPAddresses" type="xs:string" use="optional" default=""/>
          <xs:attribute name="ExtendedProtection" type="YesNoAlwaysNo" use="optional" default="Yes"/>
          <xs:attribute name="RestrictedShell" type="YesNoAlwaysNo" use="optional" default="No"/>
          <xs:attribute name="PasswordPrompts" type="xs:string" use="optional" default=".*'s [Pp]assword:|Old [Pp]assword:|Enter existing login [Pp]assword:|New [Pp]assword:|Enter the new [Pp]assword again:|Changing password for.*New [Pp]assword:|Re-enter new [Pp]assword:|Enter choice here:|(current) UNIX [Pp]assword:|New UNIX [Pp]assword:|Retype new [Pp]assword:|Retype new UNIX [Pp]assword:"/>
          <xs:attribute name="AllowWriteablePath" type="xs:string" use="optional" default="*"/>
          <xs:attribute name="DenyWriteablePath" type="xs:string" use="optional" default="/etc/*,/bin/*,/usr/bin/*,/usr/local/bin/*,/sbin/*,/usr/sbin/*,/usr/local/sbin/*"/>
          <xs:attribute name="DisableWriteablePath" type="YesNoAlwaysNo" use="optional" default="No"/>
          <xs:anyAttribute processContents="skip"/>
        </xs:complexType>
      </xs:element>
      <xs:element name="Authentication" minOccurs="1" maxOccurs="1">
        <xs:complexType>
          <xs:attribute name="AllowHostAuthenticationWhenVaultIsDown" type="yesNo" use="optional" default="No"/>
          <xs:attribute name="AdditionalAuthenticationMethod" type="DAXSuAuthenticationMethods" use="optional" default="Default"/>
          <xs:attribute name="AuthenticationGracePeriod" type="xs:nonNegativeInteger" use="optional" default="300"/>
          <xs:anyAttribute processContents="skip"/>
        </xs:complexType>
      </xs:element>
      <xs:element name="CommandsGroups" minOccurs="0" maxOccurs="1">
        <xs:complexType>
          <xs:sequence>
            <xs:element name="CommandsGroup" minOccurs="0" maxOccurs="unbounded">
              <xs:annotation>
                <xs:appinfo>
                  <identityProperty>Name</identityProperty>
                  <onDelete>1</onDelete>
                </xs:appinfo>
              </xs:annotation>
              <xs:complexType>
                <xs:sequence>
                  <xs:element name="Command" minOccurs="1" maxOccurs="unbounded">
                    <xs:annotation>
                      <xs:appinfo>
                        <identityProperty>Name</identityProperty>
                      </xs:appinfo>
                    </xs:annotation>
                    <xs:complexType>
                      <xs:attribute name="Name" type="String_minLength_1" use="required">
                        <xs:annotation>
                          <xs:appinfo>
                            <allowUnsafe>true</allowUnsafe>
                          </xs:appinfo>
                        </xs:annotation>
                      </xs:attribute>
                    </xs:complexType>
                  </xs:element>
                </xs:sequence>
                <xs:attribute name="Name" type="String_minLength_1" use="required">
                  <xs:annotation>
                    <xs:appinfo>
                      <preventCommandsGroupRename>true</preventCommandsGroupRename>
                    </xs:appinfo>
                  </xs:annotation>
                </xs:attribute>
              </xs:complexType>
            </xs:element>
          </xs:sequence>
        </xs:complexType>
        <xs:key name="CommandsGroupsKey">
          <xs:selector xpath=".//CommandsGroup"/>
          <xs:field xpath="@Name"/>
        </xs:key>
      </xs:element>
      <xs:element name="ElevationRestrictions" minOccurs="0" maxOccurs="1">
        <xs:complexType>
          <xs:attribute name="UserIsManagedAccount" type="yesNo" use="optional" default="No"/>
          <xs:anyAttribute processContents="skip"/>
        </xs:complexType>
      </xs:element>
      <xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence>
    <xs:attribute name="Enable" type="yesNo" use="optional" default="No"/>
    <xs:attribute name="SessionRecorderSafe" type="String_minLength_1" use="optional" default="DAXSuRecordings"/>
    <xs:attribute name="RecordSession" type="yesNo" use="optional" default="Yes"/>
    <xs:attribute name="MaxSessionDuration" type="xs:nonNegativeInteger" use="optional" default="0"/>
    <xs:anyAttribute processContents="skip"/>
  </xs:complexType>
</xs:schema>
)";

// The policy's root element; `DAXSuType` comes with schema h.
constexpr char kSchemaI[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xs:schema elementFormDefault="qualified" xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="Orvandel" type="DAXSuType"/>
  <xs:simpleType name="yesNo">
    <xs:restriction base="xs:string">
      <xs:enumeration value="Yes"/>
      <xs:enumeration value="No"/>
    </xs:restriction>
  </xs:simpleType>
</xs:schema>
)";

constexpr char kSchemaJ[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xs:schema elementFormDefault="qualified" xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="Policy">
    <xs:complexType>
      <xs:sequence>
        <xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
      </xs:sequence>
      <xs:attribute name="ID" type="xs:string" use="required"/>
      <xs:anyAttribute namespace="##any" processContents="lax"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

// The target settings' types; their root element comes with schema p.
// TargetSettings and TargetSettingsOverride share one content model, and
// both parameter kinds one pair of attributes.
constexpr char kSchemaOHead[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xs:schema id="TargetSettings" elementFormDefault="qualified" xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:complexType name="ClientSpecific">
    <xs:choice minOccurs="0" maxOccurs="unbounded">
)";
constexpr char kMinLength1[] = R"(
            <xs:simpleType>
              <xs:restriction base="xs:string">
                <xs:minLength value="1"/>
              </xs:restriction>
            </xs:simpleType>
          </xs:attribute>
)";
constexpr char kTargetContent[] = R"(">
    <xs:sequence>
      <xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
      <xs:element name="ClientSpecific" type="ClientSpecific" minOccurs="0" maxOccurs="1"/>
      <xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence>
    <xs:anyAttribute namespace="##any" processContents="lax"/>
  </xs:complexType>
)";

std::string Parameter(char const* name, char const* valueAnnotation) {
    return std::string("      <xs:element name=\"") + name +
           "\" minOccurs=\"0\" maxOccurs=\"unbounded\">\n"
           "        <xs:annotation>\n"
           "          <xs:appinfo>\n"
           "            <identityProperty>Name</identityProperty>\n"
           "          </xs:appinfo>\n"
           "        </xs:annotation>\n"
           "        <xs:complexType>\n"
           "          <xs:sequence/>\n"
           "          <xs:attribute name=\"Name\" use=\"required\">" +
           kMinLength1 + "          <xs:attribute name=\"Value\" use=\"required\">" +
           valueAnnotation + kMinLength1 +
           "        </xs:complexType>\n"
           "      </xs:element>\n";
}

std::string SchemaO() {
    return std::string(kSchemaOHead) + Parameter("Parameter", "") +
           Parameter("Multiline-Parameter",
                     "\n            <xs:annotation>\n"
                     "              <xs:appinfo>\n"
                     "                <inputMode>multiLine</inputMode>\n"
                     "              </xs:appinfo>\n"
                     "            </xs:annotation>") +
           "    </xs:choice>\n  </xs:complexType>\n  <xs:complexType name=\"TargetSettings" +
           kTargetContent + "  <xs:complexType name=\"TargetSettingsOverride" + kTargetContent +
           "</xs:schema>\n";
}

// The connection component's root element; `TargetSettings` comes with
// schema o.
constexpr char kSchemaP[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xs:schema elementFormDefault="qualified" xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="ConnectionComponent">
    <xs:complexType>
      <xs:sequence>
        <xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
        <xs:element name="TargetSettings" type="TargetSettings" minOccurs="0" maxOccurs="1"/>
        <xs:any namespace="##any" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
      </xs:sequence>
      <xs:attribute name="Id" type="xs:string" use="required"/>
      <xs:anyAttribute namespace="##any" processContents="lax"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

// Made before main, destroyed at exit.
MuscleString const g_schemaH(kSchemaH);
MuscleString const g_schemaI(kSchemaI);
MuscleString const g_schemaJ(kSchemaJ);
MuscleString const g_schemaO(SchemaO().c_str());
MuscleString const g_schemaP(kSchemaP);

}  // namespace

MuscleString GetSchema(char id) {
    switch (id) {
        case 'h':
            return g_schemaH;
        case 'i':
            return g_schemaI;
        case 'j':
            return g_schemaJ;
        case 'o':
            return g_schemaO;
        case 'p':
            return g_schemaP;
        default:
            return MuscleString();
    }
}
