/*
 * Runs one match through whichever categorizer interface a request names. Matcher queries the
 * older interfaces once, on construction, and Match picks one together with the matching view of
 * the description. MatchThrough then makes the call and puts a single best category or an
 * enumerator's contents into the same vector form.
 */
#include "fcat/matching.h"

#include "fcat/category_view.h"
#include "fcat/failure.h"
#include "framework/interface_lookup.h"

namespace fcat {
namespace {

// A template because the interfaces share method names but take different description types.
template <class Categorizer, class Info>
std::vector<oqa::Ptr<fc::ICategory>> MatchThrough(Categorizer& categorizer, const Info& file,
                                                  bool best) {
    std::vector<oqa::Ptr<fc::ICategory>> result;
    if (best) {
        oqa::Ptr<fc::ICategory> category;
        const oqa::result_t code = categorizer.MatchBestCategory(file, category.Ref());
        CheckModule(code, "matching failed");
        // A code that passes CheckModule without being sOk gives an empty result, not an error.
        if (code == oqa::sOk && category)
            result.push_back(std::move(category));
        return result;
    }
    oqa::Ptr<oqa::IEnumerator> categories;
    const oqa::result_t code = categorizer.MatchCategories(file, categories.Ref());
    CheckModule(code, "matching failed");
    if (code == oqa::sOk)
        result = CollectCategories(categories.Get());
    return result;
}

}  // namespace

// m_v5 is declared before the other members, so it is already set when their queries read it.
Matcher::Matcher(oqa::Ptr<fc::IFileCategorizer5> categorizer)
    : m_v5(std::move(categorizer)),
      m_v1(oqa::query_interface_cast<fc::IFileCategorizer>(m_v5.Get())),
      m_v2(oqa::query_interface_cast<fc::IFileCategorizer2>(m_v5.Get())),
      m_v3(oqa::query_interface_cast<fc::IFileCategorizer3>(m_v5.Get())),
      m_v4(oqa::query_interface_cast<fc::IFileCategorizer4>(m_v5.Get())) {}

std::vector<oqa::Ptr<fc::ICategory>> Matcher::Match(const fc::FileInfo5& file,
                                                    const MatchRequest& request) const {
    const bool best = request.bestOnly;
    switch (request.version) {
        // The cast selects the base part of the same object as the argument, so no description is
        // copied. A version outside 1 to 4 goes to the newest interface.
        case 1:
            return MatchThrough(*m_v1, static_cast<const fc::FileInfo&>(file), best);
        case 2:
            return MatchThrough(*m_v2, static_cast<const fc::FileInfo2&>(file), best);
        case 3:
            return MatchThrough(*m_v3, static_cast<const fc::FileInfo3&>(file), best);
        case 4:
            return MatchThrough(*m_v4, static_cast<const fc::FileInfo4&>(file), best);
        default:
            return MatchThrough(*m_v5, file, best);
    }
}

}  // namespace fcat
