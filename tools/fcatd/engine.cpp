/*
 * Judges an open file by its descriptor: its identity is looked up among earlier decisions, and on
 * a miss its facts are gathered, recast as the categorizer's record, matched to category ids and
 * put to the resolved policy. Construction does the costly work in a fixed order: the session
 * supplies the categorizer, its category list resolves the rules, and then the matcher takes the
 * categorizer over. A failure while judging leaves as an exception, not as a verdict.
 */
#include "fcatd/engine.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "fc/fc.h"
#include "fcat/category_view.h"
#include "fcat/failure.h"
#include "fcat/text.h"
#include "fcatd/descriptor_facts.h"
#include "fcatd/limits.h"
#include "framework/interface_lookup.h"
#include "framework/text.h"
#include "values/value_parsing.h"

namespace fcatd {
namespace {

// A file name need not be UTF-8; its description must still be made, or a badly named
// file would always get the fail decision.
std::u16string LossyUtf16(const std::string& text) {
    if (auto converted = oqa::Utf8ToUtf16(text))
        return std::move(*converted);
    // One bad byte sends the whole text down this path, where each byte from 0x80 up becomes its
    // own U+FFFD: the bytes C3 A9 FF give three of them, though the first two alone would be a
    // valid character.
    std::u16string lossy;
    for (const char c : text)
        lossy.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c)
                                                             : u'\uFFFD');
    return lossy;
}

fc::FileInfo5 Describe(const fc::host::FileFacts& facts) {
    fc::FileInfo5 info;
    info.fileName = LossyUtf16(facts.name);
    info.filePath = LossyUtf16(facts.path);
    info.hash = LossyUtf16(facts.md5);
    info.md5Hash = info.hash;
    info.sha256Hash = LossyUtf16(facts.sha256);
    info.fileFormat = static_cast<std::uint32_t>(facts.format);
    info.packageName = LossyUtf16(facts.packageName);
    info.productName = LossyUtf16(facts.productName);
    if (!facts.productVersion.empty()) {
        try {
            info.productVersion = fc::ParseVersion(facts.productVersion);
        } catch (const std::exception&) {
            // A version that is no text leaves the version unknown.
        }
    }
    info.signatureFlags = facts.signatureFlags;
    return info;
}

std::vector<KnownCategory> KnownCategories(fc::IFileCategorizer5& categorizer) {
    const auto source = oqa::query_interface_cast<fc::ICategorySource>(&categorizer);
    if (!source)
        throw fcat::Failure("the categorizer has no category list");
    oqa::Ptr<oqa::IEnumerator> categories;
    fcat::CheckModule(source->GetCategories(categories.Ref()), "cannot list the categories");
    std::vector<KnownCategory> known;
    for (const auto& category : fcat::CollectCategories(categories.Get())) {
        KnownCategory entry;
        std::u16string name;
        fcat::CheckModule(category->GetId(&entry.id), "cannot read a category id");
        fcat::CheckModule(category->GetName(&name), "cannot read a category name");
        // Rules are compared with these names byte for byte, and a policy's text is UTF-8, so the
        // names must be too.
        entry.name = fcat::Utf8(name);
        known.push_back(std::move(entry));
    }
    return known;
}

// Wall-clock time, as file timestamps are, so the two can be compared. The seconds are widened
// before the multiplication: 2 s and 5 ns give 2000000005.
std::int64_t RealtimeNs() noexcept {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

Engine::Engine(Policy policy, const std::filesystem::path& cacheFile,
               std::shared_ptr<const fc::host::DpkgDatabase> packages)
    : m_cacheFile(cacheFile),
      m_packages(std::move(packages)),
      m_cache(limits::kDecisionCacheEntries) {
    fcat::GlobalOptions options;
    options.package = policy.package.string();
    options.cache = cacheFile.string();
    m_session = std::make_unique<fcat::Session>(options);
    oqa::Ptr<fc::IFileCategorizer5> categorizer = m_session->Categorizer();
    m_restored = m_session->LastCategoriesSource() == fcat::CategoriesSource::Restored;
    // The session falls back to a private cache when this one is busy or not writable.
    m_cacheFile = m_session->CachePath();
    const std::vector<KnownCategory> known = KnownCategories(*categorizer);
    m_categoryCount = known.size();
    // Resolving comes before the matcher is made, so rules that do not fit the package end
    // construction without the cost of a first match.
    m_policy = std::make_unique<ResolvedPolicy>(std::move(policy), known);
    m_matcher = std::make_unique<fcat::Matcher>(std::move(categorizer));
    // The categorizer builds its match index on the first match: pay for it here, while the
    // engine is loaded beside the running one, rather than in the first exec it judges.
    m_matcher->Match(fc::FileInfo5{});
}

// Members are destroyed in reverse order of declaration, so the matcher, which holds the
// categorizer, goes before the session that supplied it.
Engine::~Engine() = default;

Judgement Engine::Judge(int fd, Counters& counters) {
    struct stat info {};
    const std::int64_t judgedAt = RealtimeNs();
    if (::fstat(fd, &info) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot stat the file");
    // The identity is fixed before the content is read. In the other order, a write between the
    // two would file the old content's verdict under the new identity.
    const FileIdentity identity = FileIdentity::Of(info);
    if (auto cached = m_cache.Find(identity)) {
        counters.cacheHits.fetch_add(1, std::memory_order_relaxed);
        return {cached->verdict, std::move(cached->categories), true};
    }
    counters.cacheMisses.fetch_add(1, std::memory_order_relaxed);

    const fc::host::FileFacts facts = DescribeDescriptor(fd, m_packages.get());
    std::vector<fc::CategoryId> matched;
    try {
        for (const auto& category : m_matcher->Match(Describe(facts))) {
            fc::CategoryId id;
            fcat::CheckModule(category->GetId(&id), "cannot read a category id");
            matched.push_back(id);
        }
    } catch (...) {
        // The traces are taken and dropped, and the same exception goes on to the caller. Nothing
        // has been stored by then, so this failure leaves no decision in the cache.
        m_session->TakeErrorTraces();
        throw;
    }
    const Verdict verdict = m_policy->Decide(matched);
    m_cache.Store(identity, {verdict, matched}, judgedAt);
    return {verdict, std::move(matched), false};
}

}  // namespace fcatd
