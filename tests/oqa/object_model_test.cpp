/*
 * Checks the reference counting and interface queries of three object kinds: oqa::Object, which is
 * counted and destroyed on its last release; oqa::EmbeddedObject, which keeps no count; and
 * oqa::StackObject, which answers fixed values. Small shape and colour interfaces give the objects
 * an inheritance chain and a second, unrelated base. LiveObjectCount is compared with its value at
 * the start of a test, so objects already alive do not matter.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/object_model.h"

namespace fc::testing {
namespace {

// Slots are counted from 0 and the first three belong to IObject. Reordering or inserting virtual
// methods would shift the later slots.
struct IShape : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x100;
    virtual int Sides() noexcept = 0;  // slot 3
protected:
    ~IShape() = default;
};
// Extends names the interface below this one. Square lists only IShape3, yet through this chain it
// must also answer the ids 0x200 and 0x100.
struct IShape2 : IShape {
    static constexpr oqa::InterfaceId Id = 0x200;
    using Extends = IShape;
    virtual int Corners() noexcept = 0;  // slot 4
protected:
    ~IShape2() = default;
};
struct IShape3 : IShape2 {
    static constexpr oqa::InterfaceId Id = 0x300;
    using Extends = IShape2;
    virtual int Edges() noexcept = 0;  // slot 5
protected:
    ~IShape3() = default;
};
// Being unrelated to the shapes, it becomes a separate base of Square with an address of its own,
// so the tests can notice a wrong pointer adjustment.
struct IColour : oqa::IObject {
    static constexpr oqa::InterfaceId Id = 0x400;
    virtual int Rgb() noexcept = 0;  // slot 3
protected:
    ~IColour() = default;
};

class Square final : public oqa::Object<Square, IShape3, IColour> {
public:
    // The flag makes construction fail after the base classes have been built, which the
    // live-counter test relies on.
    explicit Square(bool fail = false) {
        if (fail)
            throw std::runtime_error("construction failed");
    }
    int Sides() noexcept override { return 4; }
    int Corners() noexcept override { return 4; }
    int Edges() noexcept override { return 4; }
    int Rgb() noexcept override { return 0xFF0000; }
};

// A successful query takes a reference, so the caller has to release the object it gets back.
void* Query(oqa::IObject* object, oqa::InterfaceId iid) {
    void* out = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, &out), oqa::sOk) << std::hex << iid;
    return out;
}

TEST(Object, AnswersEveryInterfaceAndTheChainsTheyExtend) {
    const oqa::Ptr<IShape3> square = oqa::MakeObject<Square>();
    IShape3* const shape = square.Get();
    // The two interfaces are unrelated, so the cast goes down to Square first and then up to
    // IColour, which adjusts the address.
    IColour* const colour = static_cast<IColour*>(static_cast<Square*>(shape));
    struct Case {
        oqa::InterfaceId iid;
        void* expected;
    };
    const Case cases[] = {{0, shape},
                          {IShape::Id, shape},
                          {IShape2::Id, shape},
                          {IShape3::Id, shape},
                          {IColour::Id, colour}};
    // Through every interface of the object, every id gives the same entries.
    for (oqa::IObject* through :
         {static_cast<oqa::IObject*>(shape), static_cast<oqa::IObject*>(colour)}) {
        for (const Case& c : cases) {
            void* found = Query(through, c.iid);
            EXPECT_EQ(found, c.expected) << std::hex << c.iid;
            // The query result is an untyped pointer, so its reference is given back through the
            // known interface pointer. This keeps the count at 1 for the checks after the loops,
            // where AddRef gives 2.
            static_cast<oqa::IObject*>(c.iid == IColour::Id ? static_cast<oqa::IObject*>(colour)
                                                            : static_cast<oqa::IObject*>(shape))
                ->Release();
        }
    }
    EXPECT_EQ(shape->AddRef(), 2u);
    EXPECT_EQ(shape->Release(), 1u);
}

TEST(Object, UnknownIdLeavesTheOutParameterAndTheCount) {
    const oqa::Ptr<IShape3> square = oqa::MakeObject<Square>();
    // Its own address serves as a non-null marker, so a write to the variable would be noticed. On
    // an unknown id this object kind leaves the variable alone, whereas EmbeddedObject stores
    // null.
    void* untouched = &untouched;
    EXPECT_EQ(square->QueryInterface(0x999, &untouched), oqa::eNoInterface);
    EXPECT_EQ(untouched, &untouched);
    EXPECT_EQ(square->AddRef(), 2u);
    square->Release();
}

// The count runs 1 after creation, 2 after the query, 3 after AddRef, 2 after Release and 1 after
// Reset. The object must still work at that point, and the final Release through the second
// interface destroys it.
TEST(Object, CountSharedAcrossInterfacesAndLastReleaseThroughSecondaryDestroys) {
    const std::uint32_t before = oqa::LiveObjectCount();
    oqa::Ptr<IShape3> square = oqa::MakeObject<Square>();
    EXPECT_EQ(oqa::LiveObjectCount(), before + 1);
    auto* colour = static_cast<IColour*>(Query(square.Get(), IColour::Id));
    EXPECT_EQ(colour->AddRef(), 3u);
    EXPECT_EQ(square->Release(), 2u);
    square.Reset();
    EXPECT_EQ(oqa::LiveObjectCount(), before + 1);
    EXPECT_EQ(colour->Rgb(), 0xFF0000);
    EXPECT_EQ(colour->Release(), 0u);
    EXPECT_EQ(oqa::LiveObjectCount(), before);
}

// An object whose constructor throws must not stay in the live count; a normal one is counted
// until its pointer goes out of scope.
TEST(Object, ConstructorThatThrowsLeavesTheLiveCounter) {
    const std::uint32_t before = oqa::LiveObjectCount();
    EXPECT_THROW(oqa::MakeObject<Square>(true), std::runtime_error);
    EXPECT_EQ(oqa::LiveObjectCount(), before);
    {
        const auto made = oqa::MakeObject<Square>(false);
        EXPECT_EQ(oqa::LiveObjectCount(), before + 1);
    }
    EXPECT_EQ(oqa::LiveObjectCount(), before);
}

class Handler final : public oqa::EmbeddedObject<Handler, IShape, IColour> {
public:
    int Sides() noexcept override { return 3; }
    int Rgb() noexcept override { return 1; }
};

// AddRef and Release return 0 and have no effect on the lifetime, which here is that of the local
// variable. Id 0 gives the first listed interface.
TEST(EmbeddedObject, CountsNothingAndStoresNullForUnknownIds) {
    const std::uint32_t before = oqa::LiveObjectCount();
    Handler handler;
    EXPECT_EQ(handler.AddRef(), 0u);
    EXPECT_EQ(handler.Release(), 0u);
    void* out = nullptr;
    EXPECT_EQ(handler.QueryInterface(0, &out), oqa::sOk);
    EXPECT_EQ(out, static_cast<IShape*>(&handler));
    EXPECT_EQ(handler.QueryInterface(IColour::Id, &out), oqa::sOk);
    EXPECT_EQ(out, static_cast<IColour*>(&handler));
    // Set to a non-null value first, so that the null stored for an unknown id can be seen.
    out = &out;
    EXPECT_EQ(handler.QueryInterface(0x999, &out), oqa::eNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(oqa::LiveObjectCount(), before);
}

// The refusal is the same for known and unknown ids, so the pointer is checked before the id
// matters. A reference taken here could not be handed to the caller and would keep the object
// alive.
TEST(Object, NullOutPointerIsRefusedWithoutTakingAReference) {
    const oqa::Ptr<IShape3> square = oqa::MakeObject<Square>();
    Handler handler;
    for (const oqa::InterfaceId iid : {oqa::InterfaceId{0}, IColour::Id, oqa::InterfaceId{0x999}}) {
        EXPECT_EQ(square->QueryInterface(iid, nullptr), oqa::eInvalidArgument) << std::hex << iid;
        EXPECT_EQ(handler.QueryInterface(iid, nullptr), oqa::eInvalidArgument) << std::hex << iid;
    }
    EXPECT_EQ(square->AddRef(), 2u);
    square->Release();
}

class Visitor final : public oqa::StackObject<IShape> {
public:
    int Sides() noexcept override { return 0; }
};

// Both counting calls return 1 however often they are made, and a query is refused even for
// IShape, which the object does implement.
TEST(StackObject, CountsReturnOneAndQueryIsNotImplemented) {
    Visitor visitor;
    EXPECT_EQ(visitor.AddRef(), 1u);
    EXPECT_EQ(visitor.Release(), 1u);
    void* out = nullptr;
    EXPECT_EQ(visitor.QueryInterface(0, &out), oqa::eNotImplemented);
    EXPECT_EQ(visitor.QueryInterface(IShape::Id, &out), oqa::eNotImplemented);
}

}  // namespace
}  // namespace fc::testing
