// Expressions a host implements itself, with exactly the public interface tables: the
// categorizer must compile and match them through the public getters alone.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "categorizer_fixture.h"

namespace fc::testing {
namespace {

// Answers IObject, IExpression and the kind's interface at its one pointer; no more.
template <class Derived, class Interface>
class Foreign : public Interface {
public:
    std::uint32_t AddRef() noexcept override { return ++m_refs; }
    std::uint32_t Release() noexcept override {
        // The new count is kept in a local because m_refs no longer exists once the object has
        // been deleted.
        const std::uint32_t left = --m_refs;
        if (left == 0)
            delete static_cast<Derived*>(this);
        return left;
    }
    oqa::result_t QueryInterface(oqa::InterfaceId iid, void** object) noexcept override {
        // An unknown id is refused without touching the output, so a caller that asks for an
        // interface of its own gets nothing and is left with the public getters.
        if (iid != oqa::IObject::Id && iid != IExpression::Id && iid != Interface::Id)
            return oqa::eNoInterface;
        // The caller receives a reference of its own, which it has to release.
        AddRef();
        *object = static_cast<Interface*>(this);
        return oqa::sOk;
    }

protected:
    // Protected, so outside code cannot delete through this base; an object goes away when Release
    // brings its count to zero.
    virtual ~Foreign() = default;

private:
    // Starts at one, the reference that belongs to whoever created the object; Make hands it to
    // the smart pointer.
    std::atomic<std::uint32_t> m_refs{1};
};

// Apply only tells the visitor which kind this is. The visitor then has to ask the getters for
// field, operation and value.
class ForeignString final : public Foreign<ForeignString, IStringOperationExpression> {
public:
    ForeignString(OperationCode operation, FieldId field, std::u16string value)
        : m_operation(operation), m_field(field), m_value(std::move(value)) {}
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitStringOperation(this);
    }
    oqa::result_t GetField(EnumHolder* field) noexcept override {
        *field = EnumHolder(m_field);
        return oqa::sOk;
    }
    oqa::result_t GetOperation(EnumHolder* operation) noexcept override {
        *operation = EnumHolder(m_operation);
        return oqa::sOk;
    }
    oqa::result_t GetValue(std::u16string* value) noexcept override {
        *value = m_value;
        return oqa::sOk;
    }

private:
    OperationCode m_operation;
    FieldId m_field;
    std::u16string m_value;
};

// The field is fixed to the file version, the one version that the Match helper fills in.
class ForeignVersion final : public Foreign<ForeignVersion, IVersionOperationExpression> {
public:
    ForeignVersion(OperationCode operation, VersionValue value)
        : m_operation(operation), m_value(std::move(value)) {}
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitVersionOperation(this);
    }
    oqa::result_t GetField(EnumHolder* field) noexcept override {
        *field = EnumHolder(version_field::FileVersion);
        return oqa::sOk;
    }
    oqa::result_t GetValue(VersionValue* value) noexcept override {
        *value = m_value;
        return oqa::sOk;
    }
    oqa::result_t GetOperation(EnumHolder* operation) noexcept override {
        *operation = EnumHolder(m_operation);
        return oqa::sOk;
    }

private:
    OperationCode m_operation;
    VersionValue m_value;
};

class ForeignInList final : public Foreign<ForeignInList, IInListExpression> {
public:
    explicit ForeignInList(std::vector<std::u16string> values) : m_values(std::move(values)) {}
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitInList(this);
    }
    oqa::result_t GetField(EnumHolder* field) noexcept override {
        *field = EnumHolder(string_field::VendorName);
        return oqa::sOk;
    }
    oqa::result_t GetValues(std::vector<std::u16string>* values) noexcept override {
        // Appends to the caller's vector and leaves what is already in it, unlike GetExpressions
        // below, which replaces the contents.
        values->insert(values->end(), m_values.begin(), m_values.end());
        return oqa::sOk;
    }
    // Compares exactly, without folding: acme is not found in a list that holds Acme. The test
    // expects that pair to match, so the answer cannot rest on this method with the values as
    // given.
    oqa::result_t Contains(std::u16string_view value) noexcept override {
        for (const auto& member : m_values)
            if (member == value)
                return oqa::sOk;
        return oqa::sFalse;
    }

private:
    std::vector<std::u16string> m_values;
};

class ForeignNot final : public Foreign<ForeignNot, INotExpression> {
public:
    explicit ForeignNot(oqa::Ptr<IExpression> child) : m_child(std::move(child)) {}
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return visitor->VisitNot(this);
    }
    // The temporary pointer takes an extra reference and Detach passes it to the caller, who must
    // release it. The node keeps its own reference to the child.
    oqa::result_t GetExpression(IExpression** child) noexcept override {
        *child = oqa::Ptr<IExpression>(m_child).Detach();
        return oqa::sOk;
    }

private:
    oqa::Ptr<IExpression> m_child;
};

// The visitor method is a template argument, so one class serves both n-ary kinds, and each
// instantiation calls the method that belongs to its interface.
template <class Interface, oqa::result_t (IExpressionVisitor2::*Visit)(Interface*)>
class ForeignNary final : public Foreign<ForeignNary<Interface, Visit>, Interface> {
public:
    explicit ForeignNary(std::vector<oqa::Ptr<IExpression>> children)
        : m_children(std::move(children)) {}
    oqa::result_t Apply(IExpressionVisitor2* visitor) noexcept override {
        return (visitor->*Visit)(this);
    }
    // Copying the vector gives the caller a reference of its own to every child.
    oqa::result_t GetExpressions(std::vector<oqa::Ptr<IExpression>>* children) noexcept override {
        *children = m_children;
        return oqa::sOk;
    }

private:
    std::vector<oqa::Ptr<IExpression>> m_children;
};
using ForeignAndN = ForeignNary<IAndNExpression, &IExpressionVisitor2::VisitAndN>;
using ForeignOrN = ForeignNary<IOrNExpression, &IExpressionVisitor2::VisitOrN>;

template <class T, class... Args>
oqa::Ptr<IExpression> Make(Args&&... args) {
    // Adopt takes over the count of one that a new object starts with. Adding a reference here
    // would leave the count at one after the last pointer is gone, and the object would never be
    // deleted.
    return oqa::Ptr<IExpression>::Adopt(new T(std::forward<Args>(args)...));
}

class CategorizerForeignExpressions : public CategorizerFixture {
protected:
    std::vector<CategoryId> Match(std::u16string_view name, std::u16string_view vendor,
                                  std::uint32_t major) {
        FileInfo5 file;
        file.fileName = name;
        file.vendorName = vendor;
        file.fileVersion.components = {major, 0, 0, 0};
        oqa::Ptr<oqa::IEnumerator> matches;
        const oqa::result_t rc = m_categorizer->MatchCategories(file, matches.Ref());
        // sFalse is accepted along with sOk, because a file that matches nothing is a valid
        // outcome; the last expectation of the test depends on it.
        EXPECT_TRUE(rc == oqa::sOk || rc == oqa::sFalse) << rc;
        return IdsOf(matches.Get());
    }

    const oqa::Ptr<IFileCategorizer5> m_categorizer = MakeCategorizer();
};

TEST_F(CategorizerForeignExpressions, AreWrittenAndMatchedThroughTheirGetters) {
    VersionValue two;
    two.components = {2, 0, 0, 0};
    two.text = u"2";
    // The value is in upper case and the file names below in lower case, so a match shows that
    // text read through the getter is folded too.
    const auto setup =
        Make<ForeignString>(OperationCode::EndsWith, string_field::FileName, u"SETUP.EXE");
    const auto vendors = Make<ForeignInList>(std::vector<std::u16string>{u"Acme", u"Initech"});
    const auto newer = Make<ForeignVersion>(OperationCode::GreaterOrEqual, two);
    // The version node is shared: it is the child of this Not and also sits inside the rule of
    // category 1. Reference counting keeps it alive for both.
    const auto notNewer = Make<ForeignNot>(newer);
    // One-operand and nested n-ary nodes of a host's own making.
    const auto rule = Make<ForeignAndN>(std::vector{vendors, Make<ForeignOrN>(std::vector{setup}),
                                                    Make<ForeignOrN>(std::vector{newer})});
    // Category 3 has the vendor list as an exclusion, while category 1 requires the same list, so
    // for a given vendor at most one of them can match.
    ASSERT_EQ(m_categorizer->SetCategories(Categories({{Id(1), {{5, rule}}},
                                                       {Id(2), {{5, notNewer}}},
                                                       {Id(3), {{5, setup}}, {{1, vendors}}}})
                                               .Get()),
              oqa::sOk);

    // All three parts of rule 1 hold: the vendor is listed, the name ends in setup.exe, and 3 is
    // at least 2. Category 3 is excluded by the vendor.
    EXPECT_EQ(Match(u"my-setup.exe", u"acme", 3), (std::vector{Id(1)}));
    // With a vendor not on the list, category 1 loses its first operand and category 3 its
    // exclusion.
    EXPECT_EQ(Match(u"my-setup.exe", u"Other", 3), (std::vector{Id(3)}));
    EXPECT_EQ(Match(u"my-setup.exe", u"INITECH", 1), (std::vector{Id(2)}));
    EXPECT_EQ(Match(u"readme.txt", u"Acme", 1), (std::vector{Id(2)}));
    // Version 2 is the boundary: 2 >= 2 holds, so the Not fails, and the name keeps categories 1
    // and 3 out.
    EXPECT_EQ(Match(u"readme.txt", u"Acme", 2), std::vector<CategoryId>{});
}

}  // namespace
}  // namespace fc::testing
