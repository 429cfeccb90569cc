#pragma once
// CQZSVQSVCGenerated<TRow>: the one mechanism of the generated service
// objects. Each Vault service is a row (a struct of types and static
// functions) of its area's table (CQZSVQSVC_ag_<Area>.h); the class of the
// service is CQZSVQSVCGenerated over its row, so a service without a row has
// no service object at all.
//
// A row gives:
//   Parms, Input           the parameter structure and the wire function's
//                          input record;
//   Result                 the caller's result structure, or void for a
//                          service without an answer (the object then derives
//                          from CQZSVQSVC, else from CQZSVQSVCwithServerReply);
//   Wire, kService         the wire function VQSVC<Service> and the name that
//                          follows "VQSVC" in the object's service name;
//   SafeName(parms)        the call's Safe name (log lines, automatic open);
//   Fills                  the info block's fill table (QZSInputFill.h): every
//                          member of the record from the object's own copy of
//                          the parameters, the output collector (null without
//                          an answer); or, for the few records whose fill is
//                          more than a table,
//   Fill(input, parms, collector)
//                          the info-block fill written out;
//   Records()              the answer's record rules (QZSRecordRule), or
//   ReadRaw(result, collector, peer[, parms])
//                          the reading of an answer that has no records (or
//                          whose records take texts of the call);
//   optionally RequestTimeout(parms) (the exchange's request time-out in
//   seconds, handed to the transport), AfterReading(parms, result) or
//   AfterReading(parms, result, vaultVersion) (runs after the reading, also
//   without an answer buffer), UpdateMDC(manager, parms, result) (the
//   metadata-cache hook after a successful call; a row without a result
//   gives UpdateMDC(manager, call, parms) or UpdateMDC(manager, parms)) and
//   SafeOpenNotNeeded(parms) (true: the manager does not open the call's
//   Safe first, as for a Safe that the call itself creates).
//
// The constructor copies the caller's parameters by default construction and
// assignment (the copy owns its own service input block), fills the call
// information (the whole bundle condition) and the info block. The caller's
// parameters may change or go once the object exists; the caller's result
// must live until the object is destroyed and only grows (never cleared).
//
// Reading: the records of the collector's item table in answer order, each
// by the rule of its type (other types skipped), children attached to the
// nearest preceding record of their parent type (QZVNestAnswerItems). A
// record out of its context, a malformed item table or a record that cannot
// be read ends the walk with a protocol error ("QZVO" on the error stack,
// its code returned); everything read before it stays in the result, the
// structure being read is not appended.
//
// Threads and ownership: as CQZSVQSVC.

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCSteps.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetServer/CQZSAnswerItems.h"
#include "Nimbet/NimbetServer/CQZSVQSVCwithServerReply.h"
#include "Nimbet/NimbetServer/IQZSServiceCallContext.h"
#include "Nimbet/NimbetServer/QZSInputFill.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGList.h"
#include "vqserv/VaultProtocol/QZVAnswerNesting.h"

// How one record type of an answer is read: into which structure, under
// which parent record type (the result itself for a top-level record).
struct QZSRecordRule {
    using Reader = void* (*)(void* result, void* parent, BINVERSIONINFO const* peer,
                             char const*& cursor, char const* end);
    int type;
    bool hasParent;
    int parentType;
    char const* item;  // the structure names of the context error
    char const* parentItem;
    Reader read;  // returns the structure the record was read into
};

// The walk of an answer by its rules (see the file comment); raises the
// protocol exceptions it meets, after reading what came before them. A row
// may also name record types that end another type's context without being
// its parent (ContextEnds()).
void QZSWalkAnswer(UITSOutput const& collector, std::span<QZSRecordRule const> rules,
                   char const* call, void* result, BINVERSIONINFO const* peer,
                   std::span<QZVContextEnd const> ends = {});

namespace qzs_detail {
// The class and type of a member pointer (the service calls' own traits).
template <class T>
using MemberOf = vqsvc_detail::MemberTraits<T>;
template <class T>
struct ListElement;
template <class T>
struct ListElement<SQZGList<T>> {
    using type = T;
};
}  // namespace qzs_detail

// One record read into `target`: by the class's named converter `TConvert`
// (target, peer, cursor, end) when the rule gives one, else by the class's
// own ReadFromOutputRecord, which every converter calls.
template <auto TConvert, class TStruct>
void QZSConvertRecord(TStruct& target, BINVERSIONINFO const* peer, char const*& cursor,
                      char const* end) {
    if constexpr (std::is_null_pointer_v<decltype(TConvert)>)
        target.ReadFromOutputRecord(peer, cursor, end);
    else
        TConvert(target, peer, cursor, end);
}

// A new element read by its own reader (or `TConvert`) and appended to the
// list `TList` of the parent structure.
template <auto TList, auto TConvert = nullptr>
void* QZSReadAppended(void* /*result*/, void* parent, BINVERSIONINFO const* peer,
                      char const*& cursor, char const* end) {
    using Traits = qzs_detail::MemberOf<decltype(TList)>;
    using Element = typename qzs_detail::ListElement<typename Traits::Member>::type;
    auto element = std::make_unique<Element>();
    QZSConvertRecord<TConvert>(*element, peer, cursor, end);
    Element* const read = element.get();
    (static_cast<typename Traits::Class*>(parent)->*TList).Append(std::move(element));
    return read;
}

// The record read in place into the member `TMember` of the parent (a later
// record of the type overwrites what an earlier one set), by `TConvert` when
// given.
template <auto TMember, auto TConvert = nullptr>
void* QZSReadInPlace(void* /*result*/, void* parent, BINVERSIONINFO const* peer,
                     char const*& cursor, char const* end) {
    using Traits = qzs_detail::MemberOf<decltype(TMember)>;
    auto& target = static_cast<typename Traits::Class*>(parent)->*TMember;
    QZSConvertRecord<TConvert>(target, peer, cursor, end);
    return &target;
}

// The record read in place into the parent structure itself (by `TConvert`
// when given).
template <class TStruct, auto TConvert = nullptr>
void* QZSReadInto(void* /*result*/, void* parent, BINVERSIONINFO const* peer, char const*& cursor,
                  char const* end) {
    QZSConvertRecord<TConvert>(*static_cast<TStruct*>(parent), peer, cursor, end);
    return parent;
}

// The first record of the answer, whatever its type, read into `result` by
// `read` (result, peer, cursor, end); nothing without records.
template <class TResult, class TRead>
void QZSReadFirstRecord(TResult& result, UITSOutput const& collector, BINVERSIONINFO const* peer,
                        TRead read) {
    QZSReadFirstItem(
        collector, [&](char const*& cursor, char const* end) { read(result, peer, cursor, end); });
}

// The narrow form of a Unicode Safe name: the call's Safe name of the
// services that take their Safe as Unicode text.
MuscleString QZSNarrowSafeName(CQZGI18NString const& name);

// The types every row names, and the empty Safe name of the services that
// concern no Safe (a row of a Safe's service gives its own SafeName).
template <class TParms, class TResult, class TInput, int (*TWire)(VQSVCInfoSTC*, TInput*)>
struct QZSGeneratedRow {
    using Parms = TParms;
    using Result = TResult;
    using Input = TInput;
    static constexpr auto Wire = TWire;
    static MuscleString SafeName(TParms const&) { return MuscleString(); }
};

// Where a row's call's Safe name comes from.
enum class QZSSafeNameFrom { None, Narrow, Unicode };

// A row with the call's Safe name from the narrow SafeName member, the
// Unicode Safe name, or none; the row names its own fill table.
template <class TParms, class TResult, class TInput, int (*TWire)(VQSVCInfoSTC*, TInput*),
          QZSSafeNameFrom TFrom>
struct QZSSafeNamedRow : QZSGeneratedRow<TParms, TResult, TInput, TWire> {
    static MuscleString SafeName(TParms const& parms) {
        if constexpr (TFrom == QZSSafeNameFrom::Narrow)
            return MuscleString(parms.SafeName.Cstr());
        else if constexpr (TFrom == QZSSafeNameFrom::Unicode)
            return QZSNarrowSafeName(parms.GetSafeNameI18N());
        else
            return MuscleString();
    }
};

template <class TRow>
inline constexpr bool kQZSRowHasResult = !std::is_void_v<typename TRow::Result>;

template <class TRow>
using QZSGeneratedBase =
    std::conditional_t<kQZSRowHasResult<TRow>, CQZSVQSVCwithServerReply, CQZSVQSVC>;

template <class TRow>
class CQZSVQSVCGenerated : public QZSGeneratedBase<TRow> {
public:
    using Row = TRow;
    using Parms = typename TRow::Parms;
    using Result = typename TRow::Result;
    using Input = typename TRow::Input;

    CQZSVQSVCGenerated(IQZSServiceCallContext* manager, Parms const& parms,
                       Result* result) requires kQZSRowHasResult<TRow>
        : QZSGeneratedBase<TRow>(manager, TRow::SafeName(parms)), m_pResult(result) {
        // Always true here; spelled out for compilers that instantiate this
        // constructor in an explicit instantiation of a row without a result.
        if constexpr (kQZSRowHasResult<TRow>)
            Construct(parms, &this->m_OutputCollector);
    }
    CQZSVQSVCGenerated(IQZSServiceCallContext* manager,
                       Parms const& parms) requires(!kQZSRowHasResult<TRow>)
        : QZSGeneratedBase<TRow>(manager, TRow::SafeName(parms)) {
        Construct(parms, nullptr);
    }

    long ProcessOutput() override {
        if constexpr (!kQZSRowHasResult<TRow>) {
            return this->m_Rc;
        } else {
            if (this->m_Rc != 0)
                return this->m_Rc;
            return this->ReadGuarded([this] {
                UITSOutput const& collector = this->m_OutputCollector;
                if (collector.pData != nullptr) {
                    if constexpr (requires { TRow::ContextEnds(); })
                        QZSWalkAnswer(collector, TRow::Records(), this->m_ServiceName.Cstr(),
                                      m_pResult, this->VaultVersion(), TRow::ContextEnds());
                    else if constexpr (requires { TRow::Records(); })
                        QZSWalkAnswer(collector, TRow::Records(), this->m_ServiceName.Cstr(),
                                      m_pResult, this->VaultVersion());
                    else if constexpr (requires {
                                           TRow::ReadRaw(*m_pResult, collector,
                                                         this->VaultVersion(), m_Parms);
                                       })
                        TRow::ReadRaw(*m_pResult, collector, this->VaultVersion(), m_Parms);
                    else
                        TRow::ReadRaw(*m_pResult, collector, this->VaultVersion());
                }
                if constexpr (requires { TRow::AfterReading(m_Parms, *m_pResult); })
                    TRow::AfterReading(m_Parms, *m_pResult);
                else if constexpr (requires {
                                       TRow::AfterReading(m_Parms, *m_pResult,
                                                          this->VaultVersion());
                                   })
                    TRow::AfterReading(m_Parms, *m_pResult, this->VaultVersion());
                return 0L;
            });
        }
    }

    long UpdateMetaDataCache(int index) override {
        if constexpr (!kQZSRowHasResult<TRow> && requires {
                          TRow::UpdateMDC(*this->m_pSessionTransactionsMgr, *this, m_Parms);
                      }) {
            // A row without an answer updates from its parameters.
            if (this->m_Rc == 0)
                TRow::UpdateMDC(*this->m_pSessionTransactionsMgr, *this, m_Parms);
            return 0;
        } else if constexpr (kQZSRowHasResult<TRow> && requires {
                                 TRow::UpdateMDC(*this->m_pSessionTransactionsMgr, *this, m_Parms,
                                                 *m_pResult);
                             }) {
            if (this->m_Rc == 0)
                TRow::UpdateMDC(*this->m_pSessionTransactionsMgr, *this, m_Parms, *m_pResult);
            return 0;
        } else if constexpr (requires {
                                 TRow::UpdateMDC(*this->m_pSessionTransactionsMgr, m_Parms,
                                                 *m_pResult);
                             }) {
            if (this->m_Rc == 0)
                TRow::UpdateMDC(*this->m_pSessionTransactionsMgr, m_Parms, *m_pResult);
            return 0;
        } else if constexpr (requires {
                                 TRow::UpdateMDC(*this->m_pSessionTransactionsMgr, m_Parms);
                             }) {
            if (this->m_Rc == 0)
                TRow::UpdateMDC(*this->m_pSessionTransactionsMgr, m_Parms);
            return 0;
        } else {
            return CQZSVQSVC::UpdateMetaDataCache(index);
        }
    }

    bool IsSafeOpenNotNeeded() const override {
        if constexpr (requires { TRow::SafeOpenNotNeeded(m_Parms); }) {
            if (TRow::SafeOpenNotNeeded(m_Parms))
                return true;
        }
        return CQZSVQSVC::IsSafeOpenNotNeeded();
    }

    Parms const& GetParms() const { return m_Parms; }
    Input const& GetInput() const { return m_Input; }

protected:
    // For an object that fills parts of its record from state of its own,
    // or takes the answer's records one by one.
    Input& InputRecord() { return m_Input; }
    Result* ResultOf() { return m_pResult; }

private:
    void Construct(Parms const& parms, UITSOutput* collector) {
        m_Parms = parms;
        this->template BindWire<Input, TRow::Wire>(TRow::kService, &m_Input);
        m_Input.lSize = sizeof m_Input;
        this->PrepareCallInfo(&m_Input, &m_Parms.BundleParms, false);
        if constexpr (requires { typename TRow::Fills; })
            TRow::Fills::Fill(m_Input, m_Parms, collector);
        else
            TRow::Fill(m_Input, m_Parms, collector);
        if constexpr (requires { TRow::RequestTimeout(m_Parms); })
            this->SetWaitForNotificationTimeout(TRow::RequestTimeout(m_Parms));
    }

    Parms m_Parms;
    Input m_Input{};
    Result* m_pResult = nullptr;
};
