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
// Pure functions; any thread. A pattern or filter that does not compile or
// parse matches nothing and reports false through `ok`.

#include <string>
#include <utility>
#include <vector>

namespace testvault {

bool MatchExact(std::string const& pattern, std::string const& name);
bool MatchWildcard(std::string const& pattern, std::string const& name, bool& ok);
bool MatchRegex(std::string const& pattern, std::string const& name, bool& ok);

using Categories = std::vector<std::pair<std::string, std::string>>;
// True when the object's categories satisfy the filter; an empty filter
// admits everything.
bool MatchCategoryFilter(std::string const& xml, Categories const& categories, bool& ok);

}  // namespace testvault
