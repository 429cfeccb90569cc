/*
 * Keeps one sticky flag per thread: Note only ever sets it, so later errors of other kinds leave
 * it until Clear.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDescriptorShortage.h"

#include <cerrno>

namespace {

thread_local bool t_descriptorShortage = false;

}  // namespace

void CQZGDescriptorShortage::Note(int error) {
    if (error == EMFILE || error == ENFILE)
        t_descriptorShortage = true;
}

bool CQZGDescriptorShortage::Seen() {
    return t_descriptorShortage;
}

void CQZGDescriptorShortage::Clear() {
    t_descriptorShortage = false;
}
