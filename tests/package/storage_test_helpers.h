/*
 * Turns the categories that a storage object hands out into plain text, so that a test can compare
 * a whole set of them as one string. Walk collects an enumerator into a vector, and Ids and
 * DescribeAll build on such vectors. Describe reads one category through its getters and walks its
 * children and parents one level deep, printing them as short ids only.
 */
#pragma once
// Walking what a storage object hands out, as a host does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fc/category.h"
#include "fc/category_id_text.h"
#include "framework/text.h"
#include "oqa/enumerator.h"
#include "support/expression_text.h"

namespace fc::testing {

// A failed GetCurrent is recorded and the walk goes on, since a fatal gtest assertion cannot be
// used in a function that returns a value.
inline oqa::Ptr<fc::ICategory2> CurrentCategory(oqa::IEnumerator* enumerator) {
    oqa::Ptr<oqa::IObject> element;
    EXPECT_EQ(enumerator->GetCurrent(element.Ref()), oqa::sOk);
    return oqa::TryQuery<fc::ICategory2>(element.Get());
}

// Every category of the enumerator, from its start.
inline std::vector<oqa::Ptr<fc::ICategory2>> Walk(oqa::IEnumerator* enumerator) {
    std::vector<oqa::Ptr<fc::ICategory2>> categories;
    // A null enumerator counts as an empty list, so Describe prints "children[]" for it.
    if (!enumerator)
        return categories;
    // An enumerator that was already partly read still gives its full list; afterwards it stands
    // at its end.
    enumerator->Reset();
    // Anything but sOk ends the walk, an error code included, so a failure shows up as a shorter
    // list.
    while (enumerator->MoveNext() == oqa::sOk)
        categories.push_back(CurrentCategory(enumerator));
    return categories;
}

inline std::string ShortId(fc::ICategory* category) {
    fc::CategoryId id;
    category->GetId(&id);
    // The text form has groups of 8-4-4-4-12 digits, so 24 skips the first four groups with their
    // hyphens (9+5+5+5) and leaves the last 12 digits. Ids that differ only earlier look the same
    // here.
    return fc::FormatCategoryId(id).substr(24);
}

inline std::string Ids(const std::vector<oqa::Ptr<fc::ICategory2>>& categories) {
    std::string text;
    for (const auto& c : categories)
        text += (text.empty() ? "" : ",") + ShortId(c.Get());
    return text;
}

// "id 'name' 'description' children[...] parents[...] include[...] exclude[...]".
inline std::string Describe(fc::ICategory2* category) {
    std::u16string name, description;
    category->GetName(&name);
    category->GetDescription(&description);
    oqa::Ptr<oqa::IEnumerator> children, parents;
    category->GetChildren(children.Ref());
    category->GetParents(parents.Ref());
    oqa::Ptr<fc::IRuleEnumerator> inclusion, exclusion;
    category->GetInclusionRules(inclusion.Ref());
    category->GetExclusionRules(exclusion.Ref());
    return ShortId(category) + " '" + oqa::Utf16ToUtf8Lossy(name) + "' '" +
           oqa::Utf16ToUtf8Lossy(description) + "' children[" + Ids(Walk(children.Get())) +
           "] parents[" + Ids(Walk(parents.Get())) + "] include[" + RulesText(inclusion.Get()) +
           "] exclude[" + RulesText(exclusion.Get()) + "]";
}

inline std::string DescribeAll(oqa::IEnumerator* enumerator) {
    std::string text;
    for (const auto& category : Walk(enumerator))
        text += Describe(category.Get()) + "\n";
    return text;
}

}  // namespace fc::testing
