#pragma once
// A path of an executable or script. Paths always compare with regard to
// case. As a requirement: "ReqVal", "IsFolder" (every path below the folder,
// at any depth, and not the folder itself) and "IsInheritable" (also a path
// that does not belong to the calling process itself), each flag set by
// "yes" in any case. As a found value: the inheritable flag marks a path that
// does not belong to the calling process itself (a parent's executable or
// script, a call-stack file other than the level-0 one); only an inheritable
// requirement accepts such a value.

#include "Keyward/CKWDAuthValue.h"

class CKWDAuthPathValue : public CKWDAuthValue {
public:
    CKWDAuthPathValue() = default;
    // A found path, inheritable where it is not the calling process's own.
    CKWDAuthPathValue(MuscleString const& path, bool inheritable) : m_bInheritable(inheritable) {
        SetValue(path);
    }
    ~CKWDAuthPathValue() override;

    bool Compare(CKWDAuthValue* found, bool caseSensitive) override;
    void LoadFromXml(CQZXMLDomNode& node) override;

    void SetFolder(bool folder) { m_bFolder = folder; }
    bool IsFolder() const { return m_bFolder; }
    void SetInheritable(bool inheritable) { m_bInheritable = inheritable; }
    bool IsInheritable() const { return m_bInheritable; }

private:
    bool m_bFolder = false;
    bool m_bInheritable = false;
};
