/*
 * Turns plain specs into category objects and reads a categorizer's matches back as ids.
 * Expressions from the leaf builders go into RuleSpec, Rules makes an enumerator of them, and
 * Category and Categories assemble the list that a test hands to SetCategories. MatchIds and IdsOf
 * cover the way back. CacheBytes and PatchCache work on the file that MakeCategorizer uses by
 * default, so a test can alter it between two categorizers. The builders check with EXPECT, so a
 * failed factory call is recorded but the test runs on.
 */
#pragma once
// The fixture of the categorizer tests: the test host (the reference host's services and the
// module's category factory, over a scratch directory for the cache file) and builders of
// categories made through the factories (as the package reader makes them).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/categorizer/file_categorizer.h"
#include "fc/category_factory.h"
#include "fc/file_categorizer.h"
#include "framework/object_model.h"
#include "framework/text.h"
#include "host/feature_flags.h"
#include "oqa/enumerator.h"
#include "rules/category_factory.h"
#include "support/host_categories.h"
#include "support/host_object.h"
#include "support/recording_tracer.h"
#include "support/test_host.h"

namespace fc::testing {

// Sets the first and last byte, so Id(1) and Id(1, 2) differ in the last byte alone, which lets a
// test tell whether the whole id is compared.
inline CategoryId Id(std::uint8_t first, std::uint8_t last = 0) {
    CategoryId id;
    id.bytes[0] = first;
    id.bytes[15] = last;
    return id;
}

inline oqa::Ptr<oqa::IEnumerator> MakeCategoryList(std::vector<oqa::Ptr<ICategory>> items) {
    return MakeHostObject<CategoryList>(std::move(items));
}

struct RuleSpec {
    std::int32_t weight;
    oqa::Ptr<IExpression> expression;
};

// The members after rules have defaults, so a test can write just an id and its rules. Children
// are given by id, and an empty name is replaced in Category().
struct CategorySpec {
    CategoryId id;
    std::vector<RuleSpec> rules;
    std::vector<RuleSpec> exclusions = {};
    std::vector<CategoryId> children = {};
    std::u16string name = u"";
};

class CategorizerFixture : public ::testing::Test {
protected:
    // These two factories come from m_categoryFactory, so they are filled here, after the members
    // have been initialized.
    CategorizerFixture() {
        EXPECT_EQ(m_categoryFactory->CreateExpressionFactory(m_expressions.Ref()), oqa::sOk);
        EXPECT_EQ(m_categoryFactory->CreateRuleFactory(m_rules.Ref()), oqa::sOk);
    }

    std::u16string CachePath() const { return m_cachePath.u16string(); }

    // Categorizers made without a path share one cache file, which is how a new one can restore
    // what an earlier one saved.
    oqa::Ptr<IFileCategorizer5> MakeCategorizer(std::u16string path = {},
                                                std::uint32_t viewSize = 0) {
        FileCategorizerSettings settings{path.empty() ? CachePath() : path, viewSize};
        return MakeFileCategorizer(m_locator.Get(), settings);
    }

    // Leaves.
    oqa::Ptr<IExpression> StringIs(FieldId field, std::u16string_view value) const {
        oqa::Ptr<IExpression> e;
        EXPECT_EQ(m_expressions->CreateStringOperationExpression(EnumHolder(OperationCode::Equal),
                                                                 EnumHolder(field), value, e.Ref()),
                  oqa::sOk);
        return e;
    }
    oqa::Ptr<IExpression> FileNameIs(std::u16string_view name) const {
        return StringIs(string_field::FileName, name);
    }
    oqa::Ptr<IExpression> NumberIs(FieldId field, std::uint32_t value) const {
        oqa::Ptr<IExpression> e;
        EXPECT_EQ(m_expressions->CreateNumberOperationExpression(EnumHolder(NumberOperation::Equal),
                                                                 EnumHolder(field), value, e.Ref()),
                  oqa::sOk);
        return e;
    }
    // The expression wants a category object, so a stub with the id and empty texts stands in. The
    // category it refers to need not have been built yet.
    oqa::Ptr<IExpression> InCategory(const CategoryId& id) const {
        oqa::Ptr<ICategory> category;
        EXPECT_EQ(m_categoryFactory->CreateCategory(id, u"", u"", nullptr, nullptr, category.Ref()),
                  oqa::sOk);
        oqa::Ptr<IExpression> e;
        EXPECT_EQ(m_expressions->CreateCategoryExpression(category.Get(), e.Ref()), oqa::sOk);
        return e;
    }
    // The operands are raw pointers, so the caller has to keep their owners alive during the call.
    oqa::Ptr<IExpression> And(IExpression* left, IExpression* right) const {
        oqa::Ptr<IExpression> e;
        EXPECT_EQ(m_expressions->CreateAndExpression(left, right, e.Ref()), oqa::sOk);
        return e;
    }

    // Rules are added in the order of the specs. An empty vector still gives an enumerator, over
    // an empty list, rather than null.
    oqa::Ptr<IRuleEnumerator> Rules(const std::vector<RuleSpec>& specs) const {
        oqa::Ptr<IRuleList> list;
        EXPECT_EQ(m_rules->CreateRuleList(list.Ref()), oqa::sOk);
        for (const RuleSpec& definition : specs) {
            oqa::Ptr<IRule> rule;
            EXPECT_EQ(
                m_rules->CreateRule(definition.expression.Get(), definition.weight, rule.Ref()),
                oqa::sOk);
            EXPECT_EQ(list->Add(rule.Get()), oqa::sOk);
        }
        oqa::Ptr<IRuleEnumerator> rules;
        EXPECT_EQ(list->GetEnumerator(rules.Ref()), oqa::sOk);
        return rules;
    }

    oqa::Ptr<ICategory> Category(const CategorySpec& definition) const {
        std::vector<oqa::Ptr<ICategory>> children;
        // Children are stubs that carry just an id; a child's own rules belong in its own
        // CategorySpec.
        for (const CategoryId& child : definition.children) {
            oqa::Ptr<ICategory> stub;
            EXPECT_EQ(
                m_categoryFactory->CreateCategory(child, u"", u"", nullptr, nullptr, stub.Ref()),
                oqa::sOk);
            children.push_back(stub);
        }
        const auto childList = MakeCategoryList(std::move(children));
        // The name also forms the description: "Tools" gives "Tools description", and an empty
        // name gives "category description".
        const std::u16string name = definition.name.empty() ? u"category" : definition.name;
        oqa::Ptr<ICategory> category;
        EXPECT_EQ(m_categoryFactory->CreateCategory2(
                      definition.id, name, name + u" description", Rules(definition.rules).Get(),
                      Rules(definition.exclusions).Get(), childList.Get(), nullptr, category.Ref()),
                  oqa::sOk);
        return category;
    }

    oqa::Ptr<oqa::IEnumerator> Categories(const std::vector<CategorySpec>& specs) const {
        std::vector<oqa::Ptr<ICategory>> items;
        for (const CategorySpec& definition : specs)
            items.push_back(Category(definition));
        return MakeCategoryList(std::move(items));
    }

    // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty vector,
    // not an error.
    std::vector<std::uint8_t> CacheBytes() const {
        std::ifstream in(m_cachePath, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Opening for both input and output keeps the existing content, where output alone would
    // truncate the file. The stream closes on return, so the next reader sees the patch.
    void PatchCache(std::size_t offset, std::initializer_list<std::uint8_t> bytes) const {
        std::fstream io(m_cachePath, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(static_cast<std::streamoff>(offset));
        for (const std::uint8_t b : bytes)
            io.put(static_cast<char>(b));
    }

    // The serializer takes its buffer from m_allocator, so the bytes are copied out and the buffer
    // goes back to that same allocator.
    std::vector<std::uint8_t> Serialize(const CategorizerState2& state) const {
        std::uint8_t* buffer = nullptr;
        std::uint32_t size = 0;
        EXPECT_EQ(m_serializer->Serialize(&state, &kCategorizerState2Descriptor, m_allocator.Get(),
                                          &buffer, &size),
                  oqa::sOk);
        std::vector<std::uint8_t> bytes(buffer, buffer + size);
        m_allocator->Free(buffer);
        return bytes;
    }
    // Uses the same descriptor as Serialize, so a test can decode a state, change a field and
    // encode it again.
    CategorizerState2 Deserialize(const std::vector<std::uint8_t>& bytes) const {
        CategorizerState2 state;
        EXPECT_EQ(m_serializer->Deserialize(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                            &state, &kCategorizerState2Descriptor),
                  oqa::sOk);
        return state;
    }

    // The reference host's services (tracer, allocator, serializer, feature flags, ...) and
    // the module's category factory, over a scratch directory.
    TestHost m_host;
    // This and the members below are initialized from m_host, so they have to stay declared after
    // it. Destruction runs in reverse, which releases them while the host still exists.
    const oqa::Ptr<RecordingTracer> m_tracer{&m_host.Traced()};
    const oqa::Ptr<oqa::IAllocator> m_allocator = m_host.Service<oqa::IAllocator>();
    const oqa::Ptr<oqa::ISerializer> m_serializer = m_host.Service<oqa::ISerializer>();
    // Not owned; it points into m_host.
    host::FeatureFlags* const m_features = &m_host.Features();
    const oqa::Ptr<oqa::IServiceLocator> m_locator{m_host.Locator()};
    const oqa::Ptr<ICategoryFactory2> m_categoryFactory{m_host.CategoryFactory()};
    oqa::Ptr<IExpressionFactory2> m_expressions;
    oqa::Ptr<IRuleFactory> m_rules;
    const std::filesystem::path m_directory = m_host.Directory();
    const std::filesystem::path m_cachePath = m_host.Path("categories.cache");
};

// The ids of the categories an enumerator hands out, from its position to the end.
inline std::vector<CategoryId> IdsOf(oqa::IEnumerator* categories) {
    // The enumerator is used up by this, so a second call on it without a reset finds nothing
    // more.
    std::vector<CategoryId> ids;
    if (!categories)
        return ids;
    while (categories->MoveNext() == oqa::sOk) {
        oqa::Ptr<oqa::IObject> element;
        EXPECT_EQ(categories->GetCurrent(element.Ref()), oqa::sOk);
        auto category = oqa::TryQuery<ICategory>(element.Get());
        CategoryId id;
        // The null test comes first, so an element of another type is recorded as a failure
        // without a call through null. Its id is still added, which keeps the list as long as the
        // enumeration.
        EXPECT_TRUE(category && category->GetId(&id) == oqa::sOk);
        ids.push_back(id);
    }
    return ids;
}

// The ids `categorizer` matches for a file of that name.
inline std::vector<CategoryId> MatchIds(IFileCategorizer5& categorizer, std::u16string_view name) {
    // Just the name is set. The result code is dropped, so a failure that hands out no enumerator
    // looks the same as a file without matches.
    FileInfo5 file;
    file.fileName = name;
    oqa::Ptr<oqa::IEnumerator> matches;
    categorizer.MatchCategories(file, matches.Ref());
    return IdsOf(matches.Get());
}

}  // namespace fc::testing
