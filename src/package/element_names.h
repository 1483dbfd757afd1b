#pragma once
// The names of the elements the category file readers act on, told apart by one switch on
// the first byte and one comparison (names are compared byte for byte, case-sensitively).

#include <cstring>

namespace fc::storage {

enum class PackageElement { Other, Category, ChildCategory, Criteria, And, Or, Not, AndN, OrN };

inline PackageElement ClassifyElement(const char* name) noexcept {
    auto is = [name](const char* candidate) { return std::strcmp(name, candidate) == 0; };
    switch (name[0]) {
        case 'A':
            return is("And")    ? PackageElement::And
                   : is("AndN") ? PackageElement::AndN
                                : PackageElement::Other;
        case 'C':
            return is("Criteria")        ? PackageElement::Criteria
                   : is("Category")      ? PackageElement::Category
                   : is("ChildCategory") ? PackageElement::ChildCategory
                                         : PackageElement::Other;
        case 'N':
            return is("Not") ? PackageElement::Not : PackageElement::Other;
        case 'O':
            return is("Or")    ? PackageElement::Or
                   : is("OrN") ? PackageElement::OrN
                               : PackageElement::Other;
        default:
            return PackageElement::Other;
    }
}

}  // namespace fc::storage
