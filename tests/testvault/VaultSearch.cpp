/*
 * Compares names and category values with patterns, and decides whether an object passes a
 * search's XML category filter. CategoryFilter parses the XML in its constructor, and each Admits
 * call then walks that tree from the root through MatchExpression down to MatchSimple, which
 * compares values through MatchExact or MatchRegex. Two results travel together: the returned
 * answer and `ok`, which turns false when the pattern or filter itself is unusable. A caller must
 * read `ok` before it takes false for a plain "no match".
 */
#include "testvault/VaultSearch.h"

#include <strings.h>

#include "QZRegExp/QZRegExp.h"
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLException.h"

namespace testvault {

namespace {

// An object may list the same category more than once; one matching value is enough. An object
// without the category gives false with `ok` untouched, so it is simply not found.
bool MatchSimple(CQZXMLDomNode node, Categories const& categories, bool& ok) {
    std::string const name = node.GetAttributeI18N("CategoryName");
    std::string const op = node.GetAttribute("Op");
    std::string const value = node.GetAttributeI18N("Value");
    bool const regex = strcasecmp(op.c_str(), "regexp") == 0;
    if (!regex && strcasecmp(op.c_str(), "ieq") != 0) {
        ok = false;
        return false;
    }
    for (auto const& [category, content] : categories) {
        if (strcasecmp(category.c_str(), name.c_str()) != 0)
            continue;
        // MatchExact leaves `ok` alone, so the check after this line stops the loop only for an
        // expression that did not compile or run.
        if (regex ? MatchRegex(value, content, ok) : MatchExact(value, content))
            return true;
        if (!ok)
            return false;
    }
    return false;
}

bool MatchExpression(CQZXMLDomNode expression, Categories const& categories, int depth, bool& ok) {
    // Bounds the recursion on deeply nested filters: the outermost expression has depth 0, depth
    // 32 is still evaluated and depth 33 makes the filter invalid.
    if (depth > 32) {
        ok = false;
        return false;
    }
    CQZXMLDomNode simple =
        expression.GetFirstChild(CQZXMLDomNode::NODE_TYPE_ELEMENT, "SimpleCategoryExpr");
    if (!simple.IsEmpty())
        return MatchSimple(simple, categories, ok);
    CQZXMLDomNode left = expression.GetFirstChild(CQZXMLDomNode::NODE_TYPE_ELEMENT, "CategoryExpr");
    CQZXMLDomNode op = expression.GetFirstChild(CQZXMLDomNode::NODE_TYPE_ELEMENT, "LogicalOp");
    CQZXMLDomNode right =
        left.IsEmpty() ? left
                       : left.GetNextSibling(CQZXMLDomNode::NODE_TYPE_ELEMENT, "CategoryExpr");
    if (left.IsEmpty() || op.IsEmpty() || right.IsEmpty()) {
        ok = false;
        return false;
    }
    std::string const logic = op.GetAttribute("LogicOp");
    bool const both = strcasecmp(logic.c_str(), "and") == 0;
    if (!both && strcasecmp(logic.c_str(), "or") != 0) {
        ok = false;
        return false;
    }
    // Both sides are evaluated even when the left one already decides. An "or" with a true left
    // side and an invalid right side thus reports the filter as invalid instead of admitting the
    // object.
    bool const a = MatchExpression(left, categories, depth + 1, ok);
    if (!ok)
        return false;
    bool const b = MatchExpression(right, categories, depth + 1, ok);
    return ok && (both ? a && b : a || b);
}

}  // namespace

NamePattern::NamePattern(Kind kind, std::string pattern)
    : kind_(kind), pattern_(std::move(pattern)) {
    if (kind_ == Kind::Exact)
        return;
    // The group keeps alternatives inside the anchors: "a|b" becomes ^(?:a|b)$, while ^a|b$ would
    // also match "ax".
    compiled_ = kind_ == Kind::Regex
                    ? QZRegExpCreate(("^(?:" + pattern_ + ")$").c_str(), QZREGEXP_CASELESS,
                                     &handle_) == QZREGEXP_OK
                    : QZRegExpCreateFromWildcard(pattern_.c_str(), QZREGEXP_CASELESS, 0,
                                                 &handle_) == QZREGEXP_OK;
}

NamePattern::~NamePattern() {
    QZRegExpFree(&handle_);
}

bool NamePattern::Match(std::string const& name, bool& ok) const {
    if (kind_ == Kind::Exact) {
        ok = true;
        return strcasecmp(pattern_.c_str(), name.c_str()) == 0;
    }
    int matched = 0;
    // An expression that fails while matching clears `ok` too; the short circuit keeps a handle
    // that did not compile from being used.
    ok = compiled_ && QZRegExpIsMatch(handle_, name.c_str(), &matched) == QZREGEXP_OK;
    return ok && matched == 1;
}

bool MatchExact(std::string const& pattern, std::string const& name) {
    bool ok = true;
    return NamePattern(NamePattern::Kind::Exact, pattern).Match(name, ok);
}

bool MatchWildcard(std::string const& pattern, std::string const& name, bool& ok) {
    return NamePattern(NamePattern::Kind::Wildcard, pattern).Match(name, ok);
}

bool MatchRegex(std::string const& pattern, std::string const& name, bool& ok) {
    return NamePattern(NamePattern::Kind::Regex, pattern).Match(name, ok);
}

CategoryFilter::CategoryFilter(std::string const& xml) {
    // Leaves parser_ null with parsed_ true, which Admits reads as "no filter". A failed parse has
    // a null parser_ as well, so Admits must test parsed_ first.
    if (xml.empty())
        return;
    try {
        parser_ = std::make_unique<CQZXMLDomParser>();
        parser_->Parse("XMLFilter", xml, true);
    } catch (CQZXMLException const&) {
        parser_.reset();
        parsed_ = false;
    }
}

// Defined here, where CQZXMLDomParser is a complete type: unique_ptr cannot delete the type that
// the header only declares.
CategoryFilter::~CategoryFilter() = default;

bool CategoryFilter::Admits(Categories const& categories, bool& ok) const {
    ok = parsed_;
    if (!parsed_)
        return false;
    if (parser_ == nullptr)
        return true;
    try {
        CQZXMLDomNode root = parser_->GetDocument().GetRootElement();
        if (root.IsEmpty() || root.GetName() != "FindFilesFilter") {
            ok = false;
            return false;
        }
        CQZXMLDomNode expression =
            root.GetFirstChild(CQZXMLDomNode::NODE_TYPE_ELEMENT, "CategoryExpr");
        if (expression.IsEmpty()) {
            ok = false;
            return false;
        }
        return MatchExpression(expression, categories, 0, ok);
    } catch (CQZXMLException const&) {
        ok = false;
        return false;
    }
}

bool MatchCategoryFilter(std::string const& xml, Categories const& categories, bool& ok) {
    return CategoryFilter(xml).Admits(categories, ok);
}

}  // namespace testvault
