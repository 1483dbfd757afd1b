/*
 * Tests the expression nodes: which visitor slot each kind calls, which interfaces it answers,
 * what its getters return, and when it is destroyed. MakeKind builds a node for a slot number,
 * Keep wraps it with the pointer the factory gave out and a way to call Apply, and SlotRecorder
 * notes where the visit arrived. AndN and OrN nodes have two addresses for one object, so pointer
 * identity matters in several tests. Some tests compare object counts and must first drop what
 * they hold, Factory3's pointer included.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/object_model.h"
#include "rules_fixture.h"
#include "support/expression_text.h"
#include "tree_text.h"

namespace fc::testing {
namespace {

// Records the slot each visit arrived in and the pointer it received; every visit returns
// a distinct success code so that Apply's pass-through shows.
class SlotRecorder final : public oqa::StackObject<fc::IExpressionVisitor3> {
public:
    // 0 is no slot used here, so a recorder that was not visited can be told apart.
    int slot = 0;
    const void* received = nullptr;

    // Slot 3 gives 0x103 and slot 16 gives 0x110, so each kind's code also names its slot.
    static oqa::result_t CodeOf(int slot) { return 0x100 + slot; }

    // The number in each override is written by hand and must agree with the slot that MakeKind
    // uses for that kind, since the tests match a node to its visit by it.
    oqa::result_t VisitStringOperation(fc::IStringOperationExpression* e) noexcept override {
        return Record(3, e);
    }
    oqa::result_t VisitVersionOperation(fc::IVersionOperationExpression* e) noexcept override {
        return Record(4, e);
    }
    oqa::result_t VisitAnd(fc::IAndExpression* e) noexcept override { return Record(5, e); }
    oqa::result_t VisitOr(fc::IOrExpression* e) noexcept override { return Record(6, e); }
    oqa::result_t VisitNot(fc::INotExpression* e) noexcept override { return Record(7, e); }
    oqa::result_t VisitCategory(fc::ICategoryExpression* e) noexcept override {
        return Record(8, e);
    }
    oqa::result_t VisitFileFlag(fc::IFileFlagExpression* e) noexcept override {
        return Record(9, e);
    }
    oqa::result_t VisitInList(fc::IInListExpression* e) noexcept override { return Record(10, e); }
    oqa::result_t VisitNotInList(fc::INotInListExpression* e) noexcept override {
        return Record(11, e);
    }
    oqa::result_t VisitNumberOperation(fc::INumberOperationExpression* e) noexcept override {
        return Record(12, e);
    }
    oqa::result_t VisitAndN(fc::IAndNExpression* e) noexcept override { return Record(13, e); }
    oqa::result_t VisitOrN(fc::IOrNExpression* e) noexcept override { return Record(14, e); }
    oqa::result_t VisitBytesInList(fc::IBytesInListExpression* e) noexcept override {
        return Record(15, e);
    }
    oqa::result_t VisitBytesNotInList(fc::IBytesNotInListExpression* e) noexcept override {
        return Record(16, e);
    }

private:
    // The pointer arrives as the interface type of the visit and becomes const void* unchanged, so
    // it is the address of that interface part of the node. For AndN and OrN this differs from the
    // primary pointer.
    oqa::result_t Record(int s, const void* e) {
        slot = s;
        received = e;
        return CodeOf(s);
    }
};

// Every interface id of the rule model, to probe interface tables with.
constexpr oqa::InterfaceId kExpression = 0x5D7177A5;
constexpr oqa::InterfaceId kExpression2 = 0xBC34981D;
// Answered reports hits in this order, so the expected lists must follow it. The last four ids are
// expected from no node and catch one that answers too much.
const std::vector<oqa::InterfaceId> kProbedIds = {
    0x5D7177A5, 0xBC34981D, 0x33A0D09D, 0xDAADB38E, 0x75B80F71, 0xC88EEE1F,
    0xDD06F022, 0x55CE2B4C, 0x49C706EA, 0x2EED7FF2, 0x60C73221, 0x4D6AC810,
    0x2E65DD6B, 0x7FE61BFF, 0x98A5F503, 0xA393ED32, 0xACAB73D9, 0xCAEAF8D5,
};

// One made expression: the pointer the factory handed out and its Apply.
struct Made {
    // Holds the one reference that keeps the node alive for the two members below.
    oqa::Ptr<oqa::IObject> object;
    void* handedOut = nullptr;
    // Calls through a raw pointer and so must not be used once `object` is released.
    std::function<oqa::result_t(SlotRecorder&)> apply;
};

class Expressions : public RulesFixture {
protected:
    // Lets go of this class's own references before the base class releases the fixture's, because
    // ReleaseAll there knows nothing of them.
    void ReleaseAll() override {
        m_made.clear();
        m_factory3 = nullptr;
        RulesFixture::ReleaseAll();
    }

    // Queries again on each call and replaces the held pointer. The returned reference is good as
    // long as m_factory3 is, and a test that counts objects must clear m_factory3 first.
    fc::IExpressionFactory3& Factory3() {
        m_factory3 = oqa::TryQuery<fc::IExpressionFactory3>(expressions.Get());
        return *m_factory3;
    }

    template <class I>
    Made Keep(oqa::Ptr<I> made) {
        Made m;
        m.handedOut = made.Get();
        I* raw = made.Get();
        m.apply = [raw](SlotRecorder& v) { return raw->Apply(&v); };
        // Takes a reference of its own, because `made` gives up its reference when Keep returns.
        m.object = oqa::Ptr<oqa::IObject>(raw);
        return m;
    }

    // Makes one expression of the kind that visitor slot `slot` receives.
    Made MakeKind(int slot) {
        // Receives slots 3 to 12, whose factory methods give out an IExpression. The other four
        // give out their own interface and return from inside the switch.
        oqa::Ptr<fc::IExpression> e;
        // A holder set to 0 counts as having a value; a default-made holder would make creation
        // fail.
        const fc::EnumHolder zero(0u);
        switch (slot) {
            case 3:
                EXPECT_EQ(expressions->CreateStringOperationExpression(zero, zero, u"v", e.Ref()),
                          oqa::sOk);
                break;
            case 4:
                EXPECT_EQ(expressions->CreateVersionOperationExpression(zero, zero, {}, e.Ref()),
                          oqa::sOk);
                break;
            case 5:
                // Null children are accepted when a node is made and fail only in its getters, so
                // a bare node is enough here.
                EXPECT_EQ(expressions->CreateAndExpression(nullptr, nullptr, e.Ref()), oqa::sOk);
                break;
            case 6:
                EXPECT_EQ(expressions->CreateOrExpression(nullptr, nullptr, e.Ref()), oqa::sOk);
                break;
            case 7:
                EXPECT_EQ(expressions->CreateNotExpression(nullptr, e.Ref()), oqa::sOk);
                break;
            case 8:
                EXPECT_EQ(expressions->CreateCategoryExpression(nullptr, e.Ref()), oqa::sOk);
                break;
            case 9:
                EXPECT_EQ(expressions->CreateFileFlagExpression(e.Ref()), oqa::sOk);
                break;
            case 10:
                EXPECT_EQ(expressions->CreateInListExpression(zero, {u"a"}, e.Ref()), oqa::sOk);
                break;
            case 11:
                EXPECT_EQ(expressions->CreateNotInListExpression(zero, {u"a"}, e.Ref()), oqa::sOk);
                break;
            case 12:
                EXPECT_EQ(expressions->CreateNumberOperationExpression(zero, zero, 1, e.Ref()),
                          oqa::sOk);
                break;
            case 13: {
                oqa::Ptr<fc::IAndNExpression> n;
                EXPECT_EQ(expressions->CreateAndNExpression({}, n.Ref()), oqa::sOk);
                return Keep(n);
            }
            case 14: {
                oqa::Ptr<fc::IOrNExpression> n;
                EXPECT_EQ(expressions->CreateOrNExpression({}, n.Ref()), oqa::sOk);
                return Keep(n);
            }
            case 15: {
                oqa::Ptr<fc::IBytesInListExpression> b;
                EXPECT_EQ(Factory3().CreateBytesInListExpression(zero, {{1}}, b.Ref()), oqa::sOk);
                return Keep(b);
            }
            case 16: {
                oqa::Ptr<fc::IBytesNotInListExpression> b;
                EXPECT_EQ(Factory3().CreateBytesNotInListExpression(zero, {{1}}, b.Ref()),
                          oqa::sOk);
                return Keep(b);
            }
        }
        return Keep(e);
    }

    static std::vector<oqa::InterfaceId> Answered(oqa::IObject* object) {
        std::vector<oqa::InterfaceId> answered;
        for (const oqa::InterfaceId iid : kProbedIds) {
            oqa::Ptr<oqa::IObject> found;
            // The reference a hit returns is dropped with `found` at the end of each round, so
            // probing leaves the count as it was.
            if (object->QueryInterface(iid, found.RefVoid()) == oqa::sOk)
                answered.push_back(iid);
        }
        return answered;
    }

    std::vector<Made> m_made;
    oqa::Ptr<fc::IExpressionFactory3> m_factory3;
};

TEST_F(Expressions, ApplyCallsTheVisitorSlotOfEachKindWithItsOwnPointer) {
    for (int slot = 3; slot <= 16; ++slot) {
        SCOPED_TRACE(slot);
        const Made made = MakeKind(slot);
        SlotRecorder visitor;
        EXPECT_EQ(made.apply(visitor), SlotRecorder::CodeOf(slot));
        EXPECT_EQ(visitor.slot, slot);
        // The visit must bring the address the factory gave out, which for slots 13 and 14 is the
        // second pointer and not the primary one.
        EXPECT_EQ(visitor.received, made.handedOut);
    }
}

TEST_F(Expressions, InterfaceTablesOfEachKind) {
    struct Case {
        int slot;
        std::vector<oqa::InterfaceId> answered;
    };
    // Slots 3 and 12 answer just the common id from the probe list, so GettersCopyWhatWasGiven
    // reaches their interfaces with static_cast. Slots 15 and 16 do not answer kExpression, so
    // they cannot serve as children of other nodes.
    const Case cases[] = {
        {3, {kExpression}},
        {4, {kExpression, 0x33A0D09D}},
        {5, {kExpression, 0xDAADB38E}},
        {6, {kExpression, 0x75B80F71}},
        {7, {kExpression, 0xC88EEE1F}},
        {8, {kExpression, 0xDD06F022}},
        {9, {kExpression, 0x55CE2B4C}},
        {10, {kExpression, 0x49C706EA}},
        {11, {kExpression, 0x2EED7FF2}},
        {12, {kExpression}},
        {13, {kExpression, kExpression2, 0x60C73221}},
        {14, {kExpression, kExpression2, 0x4D6AC810}},
        {15, {0x2E65DD6B}},
        {16, {0x7FE61BFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        const Made made = MakeKind(c.slot);
        EXPECT_EQ(Answered(made.object.Get()), c.answered);
        // Id 0 always answers with the primary pointer.
        oqa::Ptr<oqa::IObject> primary;
        ASSERT_EQ(made.object->QueryInterface(oqa::IObject::Id, primary.RefVoid()), oqa::sOk);
        // N-ary nodes give out their second pointer, so id 0 and the handed-out address differ
        // there.
        if (c.slot != 13 && c.slot != 14) {
            EXPECT_EQ(static_cast<void*>(primary.Get()), made.handedOut);
        }
    }
}

TEST_F(Expressions, NaryNodesHaveTwoPointersToOneObject) {
    for (const bool isAnd : {true, false}) {
        SCOPED_TRACE(isAnd ? "AndN" : "OrN");
        const Made made = MakeKind(isAnd ? 13 : 14);
        const oqa::InterfaceId own = isAnd ? 0x60C73221 : 0x4D6AC810;
        void* primary = nullptr;
        void* expression2 = nullptr;
        void* second = nullptr;
        oqa::IObject* handed = made.object.Get();
        ASSERT_EQ(handed->QueryInterface(kExpression, &primary), oqa::sOk);
        ASSERT_EQ(handed->QueryInterface(kExpression2, &expression2), oqa::sOk);
        ASSERT_EQ(static_cast<oqa::IObject*>(primary)->QueryInterface(own, &second), oqa::sOk);
        EXPECT_NE(primary, made.handedOut);
        EXPECT_EQ(expression2, primary);
        EXPECT_EQ(second, made.handedOut);

        // One count: held by `made`, plus the three queries above.
        auto* primaryObject = static_cast<fc::IExpression2*>(primary);
        EXPECT_EQ(primaryObject->AddRef(), 5u);
        // Released through the other pointer: going from 5 to 4 shows that both pointers work on
        // one count.
        EXPECT_EQ(handed->Release(), 4u);
        // Both Applys of the primary pointer hand the visitor the second pointer.
        SlotRecorder visitor;
        EXPECT_EQ(primaryObject->Apply2(&visitor), SlotRecorder::CodeOf(isAnd ? 13 : 14));
        EXPECT_EQ(visitor.received, made.handedOut);
        // Cleared so that the next check cannot pass on the pointer left by Apply2.
        visitor.received = nullptr;
        EXPECT_EQ(static_cast<fc::IExpression*>(primaryObject)->Apply(&visitor),
                  SlotRecorder::CodeOf(isAnd ? 13 : 14));
        EXPECT_EQ(visitor.received, made.handedOut);
        for (int i = 0; i < 3; ++i)
            primaryObject->Release();
    }
}

TEST_F(Expressions, ReleasingTheLastReferenceThroughTheSecondPointerDestroysTheNode) {
    const std::uint32_t before = oqa::LiveObjectCount();
    oqa::Ptr<fc::IAndNExpression> node;
    ASSERT_EQ(expressions->CreateAndNExpression({BuildTree(*expressions, "a")}, node.Ref()),
              oqa::sOk);
    // One for the node and one for the leaf. The temporary leaf pointer is gone by now, so the
    // node alone holds the leaf.
    EXPECT_EQ(oqa::LiveObjectCount(), before + 2);
    // The last reference goes through the second pointer, and this must free the whole object and
    // its child.
    node = nullptr;
    EXPECT_EQ(oqa::LiveObjectCount(), before);
}

TEST_F(Expressions, GettersCopyWhatWasGiven) {
    oqa::Ptr<fc::IExpression> str;
    // The operation is the first argument and the field the second. 3 and 4 differ, so swapped
    // getters would be noticed.
    ASSERT_EQ(expressions->CreateStringOperationExpression(fc::EnumHolder(3u), fc::EnumHolder(4u),
                                                           u"Value", str.Ref()),
              oqa::sOk);
    auto* op = static_cast<fc::IStringOperationExpression*>(str.Get());
    fc::EnumHolder field, operation;
    std::u16string value;
    EXPECT_EQ(op->GetField(&field), oqa::sOk);
    EXPECT_EQ(op->GetOperation(&operation), oqa::sOk);
    EXPECT_EQ(op->GetValue(&value), oqa::sOk);
    EXPECT_EQ(field, fc::EnumHolder(4u));
    EXPECT_EQ(operation, fc::EnumHolder(3u));
    EXPECT_EQ(value, u"Value");

    fc::VersionValue version;
    version.components = {1, 2, 3, 4};
    version.tail = u"beta";
    version.text = u"1.2.3.4beta";
    oqa::Ptr<fc::IExpression> ver;
    ASSERT_EQ(expressions->CreateVersionOperationExpression(fc::EnumHolder(9u), fc::EnumHolder(2u),
                                                            version, ver.Ref()),
              oqa::sOk);
    const auto versionOp = oqa::TryQuery<fc::IVersionOperationExpression>(ver.Get());
    ASSERT_TRUE(versionOp);
    fc::VersionValue copy;
    EXPECT_EQ(versionOp->GetValue(&copy), oqa::sOk);
    EXPECT_EQ(copy, version);
    EXPECT_EQ(versionOp->GetOperation(&operation), oqa::sOk);
    EXPECT_EQ(operation.value, 9u);

    oqa::Ptr<fc::IExpression> num;
    // All 32 bits set show that the value is neither narrowed nor treated as negative.
    ASSERT_EQ(expressions->CreateNumberOperationExpression(
                  fc::EnumHolder(fc::NumberOperation::FlagSetAny), fc::EnumHolder(1u), 0xFFFFFFFF,
                  num.Ref()),
              oqa::sOk);
    auto* numberOp = static_cast<fc::INumberOperationExpression*>(num.Get());
    std::uint32_t number = 0;
    EXPECT_EQ(numberOp->GetValue(&number), oqa::sOk);
    EXPECT_EQ(numberOp->GetOperation(&operation), oqa::sOk);
    EXPECT_EQ(number, 0xFFFFFFFFu);
    EXPECT_EQ(operation.value, 4u);
}

TEST_F(Expressions, StringListsAreCaseSensitiveSets) {
    oqa::Ptr<fc::IExpression> in;
    ASSERT_EQ(
        expressions->CreateInListExpression(fc::EnumHolder(3u), {u"a", u"b", u"a", u""}, in.Ref()),
        oqa::sOk);
    const auto list = oqa::TryQuery<fc::IInListExpression>(in.Get());
    ASSERT_TRUE(list);
    std::vector<std::u16string> values = {u"kept"};
    ASSERT_EQ(list->GetValues(&values), oqa::sOk);
    // Sorted first, so the test does not depend on the order in which the set gives out its
    // values.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::u16string>{u"", u"a", u"b", u"kept"}));  // appended
    EXPECT_EQ(list->Contains(u"a"), oqa::sOk);
    EXPECT_EQ(list->Contains(u""), oqa::sOk);
    EXPECT_EQ(list->Contains(u"A"), oqa::sFalse);
    EXPECT_EQ(list->Contains(u"a "), oqa::sFalse);

    // NotIn answers membership the same way.
    oqa::Ptr<fc::IExpression> notIn;
    ASSERT_EQ(expressions->CreateNotInListExpression(fc::EnumHolder(3u), {u"a"}, notIn.Ref()),
              oqa::sOk);
    const auto notInList = oqa::TryQuery<fc::INotInListExpression>(notIn.Get());
    // Contains tells whether the value is in the list, not whether the expression holds: both list
    // kinds give sOk for a listed value.
    EXPECT_EQ(notInList->Contains(u"a"), oqa::sOk);
    EXPECT_EQ(notInList->Contains(u"b"), oqa::sFalse);
}

TEST_F(Expressions, ByteStringListsAreSortedDistinctAndSearched) {
    // Six strings go in and {0x02} is doubled, so five come out. Order is byte by byte and
    // unsigned, with a prefix before the longer string: {0x01}, then {0x01,0x02}, then {0x02}, and
    // {0xFF} last.
    const std::vector<fc::ByteString> given = {{0x02}, {0x01, 0x02}, {0x01}, {0xFF}, {0x02}, {}};
    oqa::Ptr<fc::IBytesInListExpression> in;
    oqa::Ptr<fc::IBytesNotInListExpression> notIn;
    ASSERT_EQ(Factory3().CreateBytesInListExpression(fc::EnumHolder(5u), given, in.Ref()),
              oqa::sOk);
    ASSERT_EQ(Factory3().CreateBytesNotInListExpression(fc::EnumHolder(5u), given, notIn.Ref()),
              oqa::sOk);
    std::vector<fc::ByteString> values;
    ASSERT_EQ(in->GetValues(&values), oqa::sOk);
    EXPECT_EQ(values, (std::vector<fc::ByteString>{{}, {0x01}, {0x01, 0x02}, {0x02}, {0xFF}}));
    struct Case {
        fc::ByteString probe;
        bool member;
    };
    // The misses sit next to members: {0x01,0x03} shares a first byte with one, and {0x02,0x00} is
    // a member with a byte added.
    const Case cases[] = {{{0x01, 0x02}, true},  {{0x01}, true},  {{0xFF}, true},       {{}, true},
                          {{0x01, 0x03}, false}, {{0x00}, false}, {{0x02, 0x00}, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(in->Match(c.probe), c.member ? oqa::sOk : oqa::sFalse);
        // Match on the NotIn list is already negated, unlike Contains on the string NotIn list, so
        // a caller must not negate it again.
        EXPECT_EQ(notIn->Match(c.probe), c.member ? oqa::sFalse : oqa::sOk);
    }
    fc::EnumHolder field;
    EXPECT_EQ(notIn->GetField(&field), oqa::sOk);
    EXPECT_EQ(field.value, 5u);
}

TEST_F(Expressions, NullAndForeignChildrenFailTheirGetters) {
    const oqa::Ptr<fc::IExpression> leaf = BuildTree(*expressions, "a");
    oqa::Ptr<fc::IExpression> andNode;
    ASSERT_EQ(expressions->CreateAndExpression(leaf.Get(), nullptr, andNode.Ref()), oqa::sOk);
    const auto asAnd = oqa::TryQuery<fc::IAndExpression>(andNode.Get());
    oqa::Ptr<fc::IExpression> child;
    EXPECT_EQ(asAnd->GetLeftExpression(child.Ref()), oqa::sOk);
    EXPECT_EQ(child, leaf);
    EXPECT_EQ(asAnd->GetRightExpression(child.Ref()), oqa::eNotInitialized);

    oqa::Ptr<fc::IExpression> notNode;
    ASSERT_EQ(expressions->CreateNotExpression(nullptr, notNode.Ref()), oqa::sOk);
    EXPECT_EQ(oqa::TryQuery<fc::INotExpression>(notNode.Get())->GetExpression(child.Ref()),
              oqa::eNotInitialized);

    oqa::Ptr<fc::IExpression> category;
    ASSERT_EQ(expressions->CreateCategoryExpression(nullptr, category.Ref()), oqa::sOk);
    oqa::Ptr<fc::ICategory> held;
    EXPECT_EQ(oqa::TryQuery<fc::ICategoryExpression>(category.Get())->GetCategory(held.Ref()),
              oqa::eNotInitialized);

    // A byte-string list is no IExpression: as a child it fails with "no interface".
    oqa::Ptr<fc::IBytesInListExpression> bytes;
    ASSERT_EQ(Factory3().CreateBytesInListExpression(fc::EnumHolder(0u), {}, bytes.Ref()),
              oqa::sOk);
    oqa::Ptr<fc::IExpression> orNode;
    // The cast gets past the type check, and creation succeeds with it. The getter is where the
    // child has to answer for IExpression, and there it fails.
    ASSERT_EQ(expressions->CreateOrExpression(reinterpret_cast<fc::IExpression*>(bytes.Get()),
                                              leaf.Get(), orNode.Ref()),
              oqa::sOk);
    EXPECT_EQ(oqa::TryQuery<fc::IOrExpression>(orNode.Get())->GetLeftExpression(child.Ref()),
              oqa::eNoInterface);
}

TEST_F(Expressions, NaryNodesKeepTheirChildrenAsGiven) {
    const oqa::Ptr<fc::IExpression> a = BuildTree(*expressions, "a");
    const oqa::Ptr<fc::IExpression> b = BuildTree(*expressions, "b");
    oqa::Ptr<fc::IOrNExpression> node;
    // Repeats, the null and the order all stay, so four children in give four out. String lists,
    // by contrast, drop repeats.
    ASSERT_EQ(expressions->CreateOrNExpression({b, nullptr, a, b}, node.Ref()), oqa::sOk);
    std::vector<oqa::Ptr<fc::IExpression>> children = {a};
    ASSERT_EQ(node->GetExpressions(&children), oqa::sOk);  // replaced, not appended
    EXPECT_EQ(children, (std::vector<oqa::Ptr<fc::IExpression>>{b, nullptr, a, b}));

    oqa::Ptr<fc::IAndNExpression> empty;
    ASSERT_EQ(expressions->CreateAndNExpression({}, empty.Ref()), oqa::sOk);
    // `children` still holds four entries from above and has to be emptied, not left alone.
    ASSERT_EQ(empty->GetExpressions(&children), oqa::sOk);
    EXPECT_TRUE(children.empty());
}

TEST_F(Expressions, UninitializedHoldersFailCreationAndMakeNothing) {
    const std::uint32_t before = oqa::LiveObjectCount();
    const fc::EnumHolder unset;
    const fc::EnumHolder set(0u);
    // A marker that is only compared: a failing creator may not write to its out parameter, not
    // even null.
    fc::IExpression* const untouched = reinterpret_cast<fc::IExpression*>(0x1);
    struct Case {
        const char* name;
        std::function<oqa::result_t(fc::IExpression**)> create;
    };
    const Case cases[] = {
        {"string operation",
         [&](fc::IExpression** out) {
             return expressions->CreateStringOperationExpression(unset, set, u"", out);
         }},
        {"string field",
         [&](fc::IExpression** out) {
             return expressions->CreateStringOperationExpression(set, unset, u"", out);
         }},
        {"version operation",
         [&](fc::IExpression** out) {
             return expressions->CreateVersionOperationExpression(unset, set, {}, out);
         }},
        {"version field",
         [&](fc::IExpression** out) {
             return expressions->CreateVersionOperationExpression(set, unset, {}, out);
         }},
        {"number operation",
         [&](fc::IExpression** out) {
             return expressions->CreateNumberOperationExpression(unset, set, 1, out);
         }},
        {"number field",
         [&](fc::IExpression** out) {
             return expressions->CreateNumberOperationExpression(set, unset, 1, out);
         }},
        {"in-list",
         [&](fc::IExpression** out) {
             return expressions->CreateInListExpression(unset, {u"a"}, out);
         }},
        {"not-in-list",
         [&](fc::IExpression** out) {
             return expressions->CreateNotInListExpression(unset, {u"a"}, out);
         }},
        {"bytes in-list",
         [&](fc::IExpression** out) {
             // The cast only fits the byte-list creators into the common signature. Since creation
             // fails, nothing is written through it.
             return Factory3().CreateBytesInListExpression(
                 unset, {}, reinterpret_cast<fc::IBytesInListExpression**>(out));
         }},
        {"bytes not-in-list",
         [&](fc::IExpression** out) {
             return Factory3().CreateBytesNotInListExpression(
                 unset, {}, reinterpret_cast<fc::IBytesNotInListExpression**>(out));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fc::IExpression* out = untouched;
        // Without this a line from an earlier case could satisfy the trace check.
        tracer->Clear();
        EXPECT_EQ(c.create(&out), oqa::eExceptionWithoutResult);
        EXPECT_EQ(out, untouched);
        EXPECT_TRUE(tracer->Contains(300, "Not initialized"));
    }
    // Factory3 keeps a reference between calls. It is dropped here so that the count shows only
    // what failed creations may have left.
    m_factory3 = nullptr;
    EXPECT_EQ(oqa::LiveObjectCount(), before);
}

TEST_F(Expressions, TreesReleaseTheirChildren) {
    const std::uint32_t before = oqa::LiveObjectCount();
    {
        const oqa::Ptr<fc::IExpression> tree =
            BuildTree(*expressions, "And(Or(a,Not(b)),AndN(c,OrN(d,e),null))");
        // The printer gives back the text the tree was built from, so building kept order and
        // nesting, null child included.
        EXPECT_EQ(ExpressionText(tree.Get()), "And(Or(a,Not(b)),AndN(c,OrN(d,e),null))");
        // Ten nodes: And, Or, a, Not, b, AndN, c, OrN, d and e. The null child adds none.
        EXPECT_EQ(oqa::LiveObjectCount(), before + 10);
    }
    // The root pointer was the one outside reference, so dropping it must free all ten nodes.
    EXPECT_EQ(oqa::LiveObjectCount(), before);
}

}  // namespace
}  // namespace fc::testing
