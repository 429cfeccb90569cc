#pragma once
// The root of the system's exceptions: an exception name, the raising class,
// a message, two numbers (the message number, or -1 for a free text, and an
// extended code, as a rule the operating system's error number) and the
// source position. The XML and parameter-file exceptions derive from it
// directly; the component exceptions add a component prefix.
//
// Thrown as objects; copying copies every field. Owns copies of its texts.
// Not synchronised: an exception object belongs to the thread that raised it.

#include <string>

class CQZGException {
public:
    CQZGException();
    CQZGException(std::string const& name, std::string const& className, std::string const& message,
                  int code, int codeEx, std::string const& file, int line);
    CQZGException(CQZGException const& other) = default;
    CQZGException& operator=(CQZGException const& other) = default;
    virtual ~CQZGException();

    // The fixed text at `index` (0 to 5); "Unknown error occurred" for any
    // other index. The texts with %s are patterns for the caller's values.
    static char const* GetErrString(int index);

    std::string const& GetMessage() const { return m_strMessage; }
    int GetCode() const { return m_nCode; }
    int GetCodeEx() const { return m_nCodeEx; }
    std::string const& GetClassName() const { return m_strClassName; }
    std::string const& GetExceptionName() const { return m_strExceptionName; }
    std::string const& GetFileName() const { return m_strFileName; }
    int GetLine() const { return m_nLine; }

    static char const* const pszErrStrings[];

protected:
    std::string m_strMessage;
    int m_nCode = 0;
    int m_nCodeEx = 0;
    std::string m_strClassName;
    std::string m_strExceptionName;
    std::string m_strFileName;
    int m_nLine = 0;
};
