#pragma once
// The root of the daemon's own exceptions. A component exception of the
// generic layer, so every member is caught as CQZGException; its message is
// the product prefix, the member's product code ("KW" for the engine, "AP"
// for the request handlers and the authentication) and the text raised
// ("064E TCP Server initialization failed ..."), with nothing between them.
//
// Building one writes exactly one line "009E %s exception occurred. %s
// (Codes: %d, %d)" (engine name, message, both codes) in the exceptions
// category of the daemon's logger, whether a caller later answers it, logs it
// again or ignores it. Copies do not log again.
//
// Copyable value type; an exception belongs to the thread that raised it.
// The members of the family are declared in CKWDExceptions.h.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"

class CKWDBaseException : public CQZGComponentException {
public:
    CKWDBaseException(std::string const& name, std::string const& className,
                      std::string const& message, int code, int codeEx, std::string const& file,
                      int line, bool useProductPrefix, bool useComponentPrefix,
                      std::string const& extra, std::string const& product);
    CKWDBaseException(CKWDBaseException const&) = default;
    CKWDBaseException& operator=(CKWDBaseException const&) = default;
    ~CKWDBaseException() override;

    // The message, or "message (extra)" when the extra text is not empty.
    std::string GetFullMessage() const;
    std::string const& GetExtraText() const { return m_strExtra; }
    std::string const& GetProduct() const { return m_strProduct; }

    // Product codes of the family.
    static constexpr char kEngineProduct[] = "KW";
    static constexpr char kHandlersProduct[] = "AP";

private:
    std::string m_strExtra;
    std::string m_strProduct;
};
