/*
 * Checks how the host's service locator maps a pair of interface id and key to one service, and
 * how it counts references to that service. The tests register services in a fresh locator and
 * fetch them with GetInterface, which hands out a counted reference. The counts carry much of the
 * proof: while a test holds one Ptr of its own, a RefCount of 1 means the locator has let go and 2
 * means it still holds the service.
 */
#include "host/service_locator.h"

#include <gtest/gtest.h>

#include "host/allocator.h"
#include "host/feature_flags.h"
#include "oqa/allocator.h"
#include "oqa/feature_flags.h"

namespace fc::testing {
namespace {

// The reference count of `object` right now (AddRef and Release report it).
std::uint32_t RefCount(oqa::IObject* object) {
    // The caller must already hold a reference. Otherwise the Release below would bring the count
    // back to zero and destroy the object.
    object->AddRef();
    return object->Release();
}

TEST(ServiceLocator, HandsOutTheRegisteredInterfaceWithAReference) {
    const auto locator = oqa::MakeObject<fc::host::ServiceLocator>();
    const auto allocator = oqa::MakeObject<fc::host::Allocator>();
    locator->Register<oqa::IAllocator>(allocator);
    EXPECT_EQ(RefCount(allocator.Get()), 2u);

    void* found = nullptr;
    ASSERT_EQ(locator->GetInterface(oqa::IAllocator::Id, 0, &found), oqa::sOk);
    EXPECT_EQ(found, static_cast<oqa::IAllocator*>(allocator.Get()));
    EXPECT_EQ(RefCount(allocator.Get()), 3u);
    static_cast<oqa::IAllocator*>(found)->Release();
}

TEST(ServiceLocator, LooksUpByInterfaceIdAndKeyTogether) {
    const auto locator = oqa::MakeObject<fc::host::ServiceLocator>();
    locator->Register<oqa::IAllocator>(oqa::MakeObject<fc::host::Allocator>(), 7);

    // A marker address that is compared but not dereferenced. Starting from null would not show
    // whether a failed lookup had cleared the pointer.
    void* found = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(locator->GetInterface(oqa::IAllocator::Id, 0, &found), oqa::eNotFound);
    EXPECT_EQ(locator->GetInterface(oqa::IFeatureFlags::Id, 7, &found), oqa::eNotFound);
    EXPECT_EQ(found, reinterpret_cast<void*>(0x1)) << "a failed lookup writes nothing";
    EXPECT_EQ(locator->GetInterface(oqa::IAllocator::Id, 7, nullptr), oqa::eInvalidArgument);

    oqa::Ptr<oqa::IAllocator> allocator;
    EXPECT_EQ(locator->GetInterface(oqa::IAllocator::Id, 7, allocator.RefVoid()), oqa::sOk);
    EXPECT_TRUE(allocator);
}

TEST(ServiceLocator, ReplacingUnregisteringAndClearingReleaseTheService) {
    const auto locator = oqa::MakeObject<fc::host::ServiceLocator>();
    const auto first = oqa::MakeObject<fc::host::FeatureFlags>();
    const auto second = oqa::MakeObject<fc::host::FeatureFlags>();

    locator->Register<oqa::IFeatureFlags>(first);
    locator->Register<oqa::IFeatureFlags>(second);
    EXPECT_EQ(RefCount(first.Get()), 1u);
    oqa::Ptr<oqa::IFeatureFlags> found;
    ASSERT_EQ(locator->GetInterface(oqa::IFeatureFlags::Id, 0, found.RefVoid()), oqa::sOk);
    EXPECT_EQ(found.Get(), static_cast<oqa::IFeatureFlags*>(second.Get()));
    // Gives back the test's own lookup reference. If it were still held, the count of second after
    // Unregister would be 2 instead of 1.
    found = nullptr;

    locator->Unregister(oqa::IFeatureFlags::Id);
    EXPECT_EQ(RefCount(second.Get()), 1u);
    EXPECT_EQ(locator->GetInterface(oqa::IFeatureFlags::Id, 0, found.RefVoid()), oqa::eNotFound);

    // Different keys keep both services registered under the same interface id, so Clear has two
    // entries to release.
    locator->Register<oqa::IFeatureFlags>(first, 1);
    locator->Register<oqa::IFeatureFlags>(second, 2);
    locator->Clear();
    EXPECT_EQ(RefCount(first.Get()), 1u);
    EXPECT_EQ(RefCount(second.Get()), 1u);
}

TEST(ServiceLocator, RefusesANullService) {
    const auto locator = oqa::MakeObject<fc::host::ServiceLocator>();
    EXPECT_THROW(locator->Register<oqa::IAllocator>(static_cast<oqa::IAllocator*>(nullptr)),
                 std::invalid_argument);
}

}  // namespace
}  // namespace fc::testing
