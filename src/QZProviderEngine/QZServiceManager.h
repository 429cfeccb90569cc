#pragma once
// The daemon's registry of request handlers, one per message-element type
// (names compared without regard to case), and the dispatch of one request to
// the handler of its type.
//
// The manager owns the registered handlers. Registration happens on the main
// thread during start-up (the controllers' Start); afterwards the registry is
// only read, by any number of request threads at once, without a lock.
// Failures: 327E (QZServiceAlreadyExistException) for a second registration
// of one type, the caller then keeps its handler; 165E
// (QZServiceNotFoundException) for a type without handler; what a handler
// throws passes through after its handler object was deleted.
// Handlers: each registered type's name and handler, in the order of the
// names (for the tests that hold the README's request table to them).

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CKWDRequestBase;
class CKWDResponseBase;
class IServiceHandler;

class QZServiceManager {
public:
    static QZServiceManager* GetInstance();
    virtual ~QZServiceManager();

    void RegisterServiceHandler(IServiceHandler* handler, MuscleString const& name);
    void RegisterServiceHandler(IServiceHandler* handler);
    IServiceHandler* GetServiceHandler(MuscleString const& name);
    CKWDResponseBase* HandleRequest(CKWDRequestBase* request, int protocolVersion);
    std::vector<std::pair<MuscleString, IServiceHandler const*>> Handlers() const;

    static QZServiceManager* m_pInstance;

private:
    QZServiceManager() = default;

    struct NoCase {
        bool operator()(MuscleString const& a, MuscleString const& b) const;
    };
    std::map<MuscleString, std::unique_ptr<IServiceHandler>, NoCase> m_handlers;
};
