/*
 * Converts UTF-8 text strictly: with `whole` true, a sequence cut off at the end is refused, not
 * dropped.
 */
#include "QZXML/CQZXMLUtil.h"

#include "QZXML/QZXMLRaise.h"
#include "QZXML/QZXMLText.h"

XMLCh* CQZXMLUtil::UTF8XMLFromString(std::string const& utf8) {
    QZXMLWhere const where = QZXML_HERE("STATIC", "QZXML/QZXMLUtil");
    return QZXMLRun(where, [&] { return QZXMLUTF16FromUTF8(utf8, true, where); });
}
