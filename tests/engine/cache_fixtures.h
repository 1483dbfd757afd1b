/*
 * Gives the cache tests their input and their means of reading the result. Builder makes
 * expressions, rules and categories through the module's factories, from the leaves up:
 * expressions go into rules, rules into an enumerator, and that into a category. The free
 * functions then put categories behind an enumerator, move whole files to and from byte vectors,
 * and read little-endian numbers at a given offset. Builder does not hand on the factories' result
 * codes, so a test that checks one calls the factory itself.
 */
#pragma once
// Building categories and rules for the cache file tests, and reading the bytes they write.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "fc/category.h"
#include "fc/category_factory.h"
#include "fc/expression.h"
#include "fc/rule.h"
#include "framework/object_model.h"
#include "rules/category_factory.h"
#include "support/host_categories.h"
#include "support/host_object.h"

namespace fc::testing {

using oqa::Ptr;

// A new host object seen through interface I.
template <class I, class T, class... Args>
Ptr<I> MakeHost(Args&&... args) {
    // The new object goes straight into a Ptr, so callers never hold or free the raw pointer.
    return Ptr<I>::Adopt(new T(std::forward<Args>(args)...));
}

// Fills the id with consecutive values, wrapping after 255: Id(20) is 20, 21, 22 and so on.
// Different seeds differ in the first byte already, so a test can recognise an id by that byte.
inline fc::CategoryId Id(std::uint8_t seed) {
    fc::CategoryId id;
    for (std::size_t i = 0; i < id.bytes.size(); ++i)
        id.bytes[i] = static_cast<std::uint8_t>(seed + i);
    return id;
}

inline Ptr<oqa::IEnumerator> Enumerate(std::vector<Ptr<fc::ICategory>> categories) {
    return MakeHost<oqa::IEnumerator, CategoryList>(std::move(categories));
}

// Trees, rules and categories made through the module's own factories.
class Builder {
public:
    // The category factory has to come first, since the other two factories are obtained from it.
    Builder() : m_categories(fc::MakeCategoryFactory(nullptr)) {
        m_categories->CreateExpressionFactory(m_expressions.Ref());
        m_categories->CreateRuleFactory(m_rules.Ref());
    }

    fc::ICategoryFactory* CategoryFactory() const { return m_categories.Get(); }

    // Operation and field are plain numbers wrapped in EnumHolder, and the cache file stores the
    // same numbers, so a test can compare them directly.
    Ptr<fc::IExpression> String(std::uint32_t operation, std::uint32_t field,
                                std::u16string_view value) const {
        Ptr<fc::IExpression> e;
        m_expressions->CreateStringOperationExpression(fc::EnumHolder(operation),
                                                       fc::EnumHolder(field), value, e.Ref());
        return e;
    }
    Ptr<fc::IExpression> Version(std::uint32_t operation, std::uint32_t field,
                                 const fc::VersionValue& value) const {
        Ptr<fc::IExpression> e;
        m_expressions->CreateVersionOperationExpression(fc::EnumHolder(operation),
                                                        fc::EnumHolder(field), value, e.Ref());
        return e;
    }
    Ptr<fc::IExpression> Number(std::uint32_t operation, std::uint32_t field,
                                std::uint32_t value) const {
        Ptr<fc::IExpression> e;
        m_expressions->CreateNumberOperationExpression(fc::EnumHolder(operation),
                                                       fc::EnumHolder(field), value, e.Ref());
        return e;
    }
    // Makes a nameless category just to carry the id into the expression. The local reference to
    // it ends on return. The overload with a name and rules returns a category, not an expression.
    Ptr<fc::IExpression> Category(const fc::CategoryId& id) const {
        Ptr<fc::ICategory> category;
        m_categories->CreateCategory(id, u"", u"", nullptr, nullptr, category.Ref());
        Ptr<fc::IExpression> e;
        m_expressions->CreateCategoryExpression(category.Get(), e.Ref());
        return e;
    }
    Ptr<fc::IExpression> FileFlag() const {
        Ptr<fc::IExpression> e;
        m_expressions->CreateFileFlagExpression(e.Ref());
        return e;
    }
    Ptr<fc::IExpression> InList(std::uint32_t field, std::vector<std::u16string> values,
                                bool notIn = false) const {
        Ptr<fc::IExpression> e;
        // Both kinds of list take the same field and values; the flag only picks which factory
        // call is made.
        if (notIn) {
            m_expressions->CreateNotInListExpression(fc::EnumHolder(field), values, e.Ref());
        } else {
            m_expressions->CreateInListExpression(fc::EnumHolder(field), values, e.Ref());
        }
        return e;
    }
    // An empty Ptr is passed on as null, which lets a test ask for a node with an operand missing.
    // The order matters: the file has the left operand first.
    Ptr<fc::IExpression> And(const Ptr<fc::IExpression>& l, const Ptr<fc::IExpression>& r) const {
        Ptr<fc::IExpression> e;
        m_expressions->CreateAndExpression(l.Get(), r.Get(), e.Ref());
        return e;
    }
    Ptr<fc::IExpression> Or(const Ptr<fc::IExpression>& l, const Ptr<fc::IExpression>& r) const {
        Ptr<fc::IExpression> e;
        m_expressions->CreateOrExpression(l.Get(), r.Get(), e.Ref());
        return e;
    }
    Ptr<fc::IExpression> Not(const Ptr<fc::IExpression>& child) const {
        Ptr<fc::IExpression> e;
        m_expressions->CreateNotExpression(child.Get(), e.Ref());
        return e;
    }
    // The factory returns the more specific interface, which is converted so that the node can be
    // nested like any other expression.
    Ptr<fc::IExpression> AndN(const std::vector<Ptr<fc::IExpression>>& children) const {
        Ptr<fc::IAndNExpression> e;
        m_expressions->CreateAndNExpression(children, e.Ref());
        return Ptr<fc::IExpression>(e);
    }
    Ptr<fc::IExpression> OrN(const std::vector<Ptr<fc::IExpression>>& children) const {
        Ptr<fc::IOrNExpression> e;
        m_expressions->CreateOrNExpression(children, e.Ref());
        return Ptr<fc::IExpression>(e);
    }

    // The weight may be negative; -1 shows up in the file as 0xFFFFFFFF.
    Ptr<fc::IRule> Rule(const Ptr<fc::IExpression>& expression, std::int32_t weight) const {
        Ptr<fc::IRule> rule;
        m_rules->CreateRule(expression.Get(), weight, rule.Ref());
        return rule;
    }
    // Rules keep the given order, and a rule given twice is listed twice. The enumerator has a
    // position of its own, so walking it in a test affects what the next reader finds unless that
    // one resets it.
    Ptr<fc::IRuleEnumerator> Rules(std::initializer_list<Ptr<fc::IRule>> rules) const {
        Ptr<fc::IRuleList> list;
        m_rules->CreateRuleList(list.Ref());
        for (const Ptr<fc::IRule>& rule : rules)
            list->Add(rule.Get());
        Ptr<fc::IRuleEnumerator> enumerator;
        list->GetEnumerator(enumerator.Ref());
        return enumerator;
    }

    Ptr<fc::ICategory> Category(const fc::CategoryId& id, std::u16string_view name,
                                std::u16string_view description,
                                const Ptr<fc::IRuleEnumerator>& rules,
                                const Ptr<fc::IRuleEnumerator>& exclusions = nullptr,
                                std::vector<Ptr<fc::ICategory>> children = {}) const {
        // The extended factory interface is needed because CreateCategory2 is the call that takes
        // the child enumerator.
        Ptr<fc::ICategoryFactory2> categories2 =
            oqa::TryQuery<fc::ICategoryFactory2>(m_categories.Get());
        // Without children a null enumerator is passed, not an empty one. Rules and exclusions may
        // be null too, and are written as empty lists.
        const Ptr<oqa::IEnumerator> childEnumerator =
            children.empty() ? nullptr : Enumerate(std::move(children));
        Ptr<fc::ICategory> category;
        categories2->CreateCategory2(id, name, description, rules.Get(), exclusions.Get(),
                                     childEnumerator.Get(), nullptr, category.Ref());
        return category;
    }

private:
    Ptr<fc::ICategoryFactory> m_categories;
    Ptr<fc::IExpressionFactory2> m_expressions;
    Ptr<fc::IRuleFactory> m_rules;
};

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    // Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
    // vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so the file is flushed and closed when the statement ends and can
    // be read right after the call. Truncation removes the rest of a longer earlier file.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // Each byte is widened before the shift, so a high byte of 0x80 or more does not run into the
    // sign bit of an int. at() throws when the offset is past the end, so a wrong link fails the
    // test instead of reading stray memory.
    return std::uint32_t{bytes.at(at)} | (std::uint32_t{bytes.at(at + 1)} << 8) |
           (std::uint32_t{bytes.at(at + 2)} << 16) | (std::uint32_t{bytes.at(at + 3)} << 24);
}

inline std::uint16_t U16At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // The bytes are promoted to int for the shift, hence the cast back; 05 00 gives 5.
    return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

}  // namespace fc::testing
