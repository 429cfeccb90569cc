/*
 * Builds one table from the cells of all type groups and registers it with the lookup.
 */
#include "OwbglblWire/VQAnswerRecordLayouts.h"

const VQ_TypeVerTable& VQ_AnswerRecordTypeVerTable() {
    // Built on the first call, once even under concurrent calls; the installed address stays valid
    // afterwards.
    static const VQ_TypeVerTable table{VQ_AnswerLayouts1To9(),   VQ_AnswerLayouts10To17(),
                                       VQ_AnswerLayouts18To31(), VQ_AnswerLayouts33To41(),
                                       VQ_AnswerLayouts42To53(), VQ_AnswerLayouts54To62(),
                                       VQ_AnswerLayouts63To74()};
    return table;
}

void VQ_InstallAnswerRecordLayouts() {
    VQ_SetAnswerRecordTypeVerTable(&VQ_AnswerRecordTypeVerTable());
}
