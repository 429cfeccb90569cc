#pragma once
// The table form of the tests that every manager operation refuses without
// a session instance (QZSSM005E) and touches nothing: one row per operation,
// run on fresh parameters and result. The table is split over two units by
// service area, so that neither grows past the compiler's memory bound.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "ServerTestSupport.h"

namespace server_ops_test {

struct Operation {
    char const* name;
    std::function<std::int64_t(CQZSSessionTransactionsMgr&)> run;
};

template <class TParms, class TResult, class TMember>
Operation Op(char const* name, TMember member) {
    return {name, [member](CQZSSessionTransactionsMgr& mgr) {
                TParms parms;
                TResult result;
                return (mgr.*member)(parms, result);
            }};
}

inline void ExpectEachRefusedWithoutInstance(CQZSSessionTransactionsMgr& mgr,
                                             std::vector<Operation> const& operations) {
    long const missing = CQZGMessages::GetCode(MuscleString("QZSSM005E"));
    for (Operation const& op : operations) {
        g_ThreadError.GetRef().ClearError();
        EXPECT_EQ(op.run(mgr), missing) << op.name;
        EXPECT_EQ(TopErrorCode(), "QZSSM005E") << op.name;
    }
}

}  // namespace server_ops_test
