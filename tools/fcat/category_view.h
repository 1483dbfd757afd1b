#pragma once
// Categories as the CLI shows them: ids in text form, names (localized on request),
// children and parents.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fc/fc.h"
#include "fcat/session.h"

namespace fcat {

struct CategoryView {
    fc::CategoryId id;
    std::string name;
    std::string description;
    std::vector<fc::CategoryId> children;
    std::vector<fc::CategoryId> parents;
};

// Every category an enumerator hands out, in its order. Throws Failure on a module error.
std::vector<oqa::Ptr<fc::ICategory>> CollectCategories(oqa::IEnumerator* categories);

// With `locale`, names and descriptions come from the localization when it has the
// category (else the category's own). Links::Include also reads children and parents.
enum class Links { Omit, Include };
CategoryView ViewCategory(fc::ICategory& category, Session& session,
                          const std::optional<std::string>& locale, Links links = Links::Omit);

// {"id", "name", "description"} and, with Links::Include, "children" and "parents".
nlohmann::json ToJson(const CategoryView& view, Links links = Links::Omit);

}  // namespace fcat
