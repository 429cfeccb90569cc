#pragma once
// The answer walk of a structure that holds a tree: a record read into a
// new element appended to a list, and a child record read into a new element
// of the children of the last parent. A child with no parent before it is
// the answer records' protocol exception (QZVaultOutputDeserializationException,
// GXFMT075E) "VQSVC<service> output error: item [<child>] out of [<parent>]
// context."; a record that fails to read adds nothing. One thread at a time.

#include <memory>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGList.h"
#include "Owbglbl/BinVersionInfo.h"

// One record into a new element appended to `list`.
template <class T>
void SQZGReadAppend(SQZGList<T>& list, BINVERSIONINFO const* peer, char const*& cursor,
                    char const* end) {
    auto element = std::make_unique<T>();
    element->ReadFromOutputRecord(peer, cursor, end);
    list.Append(std::move(element));
}

// The last parent of `parents`, for a record of `childItem`.
template <class TParent>
TParent& SQZGLastParent(SQZGList<TParent>& parents, char const* service, char const* childItem,
                        char const* parentItem) {
    if (parents.empty()) {
        std::string const name = service != nullptr ? service : "";
        std::string const text = "VQSVC" + name + " output error: item [" + childItem +
                                 "] out of [" + parentItem + "] context.";
        RaiseVaultProtocolException<QZVaultOutputDeserializationException>(
            "SQZGLastParent", "SQZGAnswerWalk", __LINE__, "GXFMT075E", name.c_str(), childItem,
            text.c_str());
    }
    return *parents[parents.size() - 1];
}

// One child record into a new element of the last parent's children.
template <class TParent, class TChild>
void SQZGReadChild(SQZGList<TParent>& parents, SQZGList<TChild> TParent::*children,
                   BINVERSIONINFO const* peer, char const*& cursor, char const* end,
                   char const* service, char const* childItem, char const* parentItem) {
    SQZGReadAppend(SQZGLastParent(parents, service, childItem, parentItem).*children, peer, cursor,
                   end);
}
