/*
 * Supplies the defaults that structures inherit: a dump that reports failure, access to an
 * optional split counter, and the lifetime of the request text holder. The holder stays null until
 * CreateServiceInParms runs, and GetServiceInParms throws until then. The destructor frees it.
 */
#include "Nimbet/NimbetStructs/SQZGBase/SQZGBase.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"

SQZGBase::SQZGBase(CQZGI18NSplitProperty* splitProperty, int* splitIntegral)
    : m_pSplitProperty(splitProperty), m_piSplitIntegral(splitIntegral) {}

SQZGBase::~SQZGBase() {
    delete m_pServiceInParms;
    m_pServiceInParms = nullptr;
}

int SQZGBase::ToUTOutput(char*, std::uint64_t, std::uint64_t*, int, int, bool, bool) const {
    return -1;
}

int SQZGBase::ToUTOutput(MuscleString&, std::uint64_t*, int, int, bool, bool) const {
    return -1;
}

// Goes through the virtual long form, so a class that overrides that one also changes this result.
int SQZGBase::ToUTOutput(MuscleString& out, std::uint64_t* length) const {
    return ToUTOutput(out, length, 0, 0, true, false);
}

// A counter that holds -1 reads the same as no counter.
int SQZGBase::GetSplitIntegralValue() const {
    return m_piSplitIntegral != nullptr ? *m_piSplitIntegral : -1;
}

void SQZGBase::SetSplitIntegralValue(int value) {
    if (m_piSplitIntegral != nullptr) {
        *m_piSplitIntegral = value;
    }
}

QZVServiceInParms* SQZGBase::GetServiceInParms() const {
    if (m_pServiceInParms == nullptr) {
        throw CQZGExceptionAssertion("m_pServiceInParms", -1, 0, "SQZGBase", "Nimb",
                                     "Nimbet/NimbetStructs/SQZGBase", __LINE__);
    }
    return m_pServiceInParms;
}

// A repeated call keeps the existing holder, so pointers already handed out stay valid.
void SQZGBase::CreateServiceInParms() {
    if (m_pServiceInParms == nullptr) {
        m_pServiceInParms = new QZVServiceInParms();
    }
}
