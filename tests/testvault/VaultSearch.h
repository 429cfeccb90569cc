#pragma once
// Name matching of the test Vault's searches, over the system's PCRE2
// wrapper (QZRegExp) and XML layer (QZXML):
//
//   exact      equal without regard to case;
//   wildcard   "*" and "?" (QZRegExpFromWildcard), without regard to case;
//   regex      a PCRE2 expression, without regard to case, matching the whole
//              name (the expression is wrapped as ^(?:...)$);
//
// and the category filter of FindFilesServ ("XMLFilter"):
//
//   <FindFilesFilter> <CategoryExpr><SimpleCategoryExpr CategoryName="n"
//       Op="ieq|regexp" Value="v"/></CategoryExpr> </FindFilesFilter>
//
// where a CategoryExpr holds either one SimpleCategoryExpr or two
// CategoryExprs joined by <LogicalOp LogicOp="and|or"></LogicalOp>. "ieq"
// compares without regard to case, "regexp" matches as above.
//
// A search compiles its patterns and parses its filter once (`NamePattern`,
// `CategoryFilter`) and matches every object against them: compiling per
// object made a search of a large seed cost a compile per object. The
// Match* functions compile for one name. A pattern or filter that does not
// compile or parse matches nothing and reports false through `ok`. Objects
// are not shared between threads; the functions may run on any thread.

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct QZRegExpHandle;
class CQZXMLDomParser;

namespace testvault {

class NamePattern {
public:
    enum class Kind { Exact, Wildcard, Regex };
    NamePattern(Kind kind, std::string pattern);
    ~NamePattern();
    NamePattern(NamePattern const&) = delete;
    NamePattern& operator=(NamePattern const&) = delete;

    // Whether `name` matches; `ok` is false (and the answer false) when the
    // pattern did not compile.
    bool Match(std::string const& name, bool& ok) const;

private:
    Kind kind_;
    std::string pattern_;
    QZRegExpHandle* handle_ = nullptr;
    bool compiled_ = true;
};

bool MatchExact(std::string const& pattern, std::string const& name);
bool MatchWildcard(std::string const& pattern, std::string const& name, bool& ok);
bool MatchRegex(std::string const& pattern, std::string const& name, bool& ok);

using Categories = std::vector<std::pair<std::string, std::string>>;

class CategoryFilter {
public:
    explicit CategoryFilter(std::string const& xml);
    ~CategoryFilter();
    CategoryFilter(CategoryFilter const&) = delete;
    CategoryFilter& operator=(CategoryFilter const&) = delete;

    // True when the object's categories satisfy the filter; an empty filter
    // admits everything.
    bool Admits(Categories const& categories, bool& ok) const;

private:
    std::unique_ptr<CQZXMLDomParser> parser_;  // null: empty, or did not parse
    bool parsed_ = true;
};

bool MatchCategoryFilter(std::string const& xml, Categories const& categories, bool& ok);

}  // namespace testvault
