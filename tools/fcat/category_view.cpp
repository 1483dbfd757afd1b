/*
 * Reads module categories into plain views and turns those views into JSON. ViewCategory fetches
 * the id and texts through the category's interface, lets the session's localization replace the
 * texts, and with links walks the child and parent enumerators through CollectCategories. Results
 * of module calls go through CheckModule, so a failed call ends the reading and gives no partial
 * view.
 */
#include "fcat/category_view.h"

#include "fc/category_id_text.h"
#include "fcat/failure.h"

namespace fcat {
namespace {

std::vector<fc::CategoryId> IdsOf(oqa::IEnumerator* categories) {
    std::vector<fc::CategoryId> ids;
    for (const auto& category : CollectCategories(categories)) {
        fc::CategoryId id;
        CheckModule(category->GetId(&id), "cannot read a category id");
        ids.push_back(id);
    }
    return ids;
}

nlohmann::json IdList(const std::vector<fc::CategoryId>& ids) {
    // Starts as an array because a default json value is null: an empty list prints as [] and not
    // as null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& id : ids)
        list.push_back(fc::FormatCategoryId(id));
    return list;
}

}  // namespace

std::vector<oqa::Ptr<fc::ICategory>> CollectCategories(oqa::IEnumerator* categories) {
    std::vector<oqa::Ptr<fc::ICategory>> result;
    if (!categories)
        return result;
    for (;;) {
        const oqa::result_t step = categories->MoveNext();
        CheckModule(step, "cannot enumerate categories");
        // MoveNext has three outcomes: a failure has thrown above, sOk means there is an element,
        // and any other success code ends the list.
        if (step != oqa::sOk)
            break;
        oqa::Ptr<oqa::IObject> element;
        CheckModule(categories->GetCurrent(element.Ref()), "cannot read a category");
        result.push_back(oqa::query_interface_cast<fc::ICategory>(element.Get()));
    }
    return result;
}

CategoryView ViewCategory(fc::ICategory& category, Session& session,
                          const std::optional<std::string>& locale, Links links) {
    CategoryView view;
    std::u16string name, description;
    CheckModule(category.GetId(&view.id), "cannot read a category id");
    CheckModule(category.GetName(&name), "cannot read a category name");
    CheckModule(category.GetDescription(&description), "cannot read a category description");
    if (locale) {
        if (auto localized = session.Localize(*locale, view.id)) {
            // Both texts are replaced together, so a view does not mix the package's name with a
            // localized description.
            name = std::move(localized->first);
            description = std::move(localized->second);
        }
    }
    view.name = Utf8(name);
    view.description = Utf8(description);
    if (links == Links::Include) {
        const auto linked = oqa::TryQuery<fc::ICategory2>(&category);
        // A category without ICategory2 is no error; both lists stay empty.
        if (linked) {
            oqa::Ptr<oqa::IEnumerator> children, parents;
            CheckModule(linked->GetChildren(children.Ref()), "cannot read child categories");
            CheckModule(linked->GetParents(parents.Ref()), "cannot read parent categories");
            view.children = IdsOf(children.Get());
            view.parents = IdsOf(parents.Get());
        }
    }
    return view;
}

nlohmann::json ToJson(const CategoryView& view, Links links) {
    nlohmann::json object = {{"id", fc::FormatCategoryId(view.id)},
                             {"name", view.name},
                             {"description", view.description}};
    // Without links the two keys are left out, so a reader can tell "not asked for" from an empty
    // list.
    if (links == Links::Include) {
        object["children"] = IdList(view.children);
        object["parents"] = IdList(view.parents);
    }
    return object;
}

}  // namespace fcat
