/*
 * Matches file descriptions against one category tree held in memory, and looks up, enumerates and
 * explains the categories of that tree. SetCategories compiles new categories into the cache file
 * and builds the tree from the same bytes; RestoreState builds it from an existing cache file
 * named by a saved state. One of the two must have succeeded before a tree is asked for, or the
 * call ends in eNotInitialized. Both finish in ReplaceTree, where the tree, its content id and the
 * result cache change. Readers load the tree pointer once per call and stay on that tree.
 * Exceptions become result codes inside the interface methods.
 */
#include "engine/categorizer/file_categorizer.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "engine/cache/cache_file.h"
#include "engine/explain/category_explanation.h"
#include "engine/file_info/file_info_record.h"
#include "engine/tree/cached_category.h"
#include "engine/tree/category_enumerators.h"
#include "engine/tree/category_evaluation.h"
#include "engine/tree/category_lookup.h"
#include "engine/tree/category_tree.h"
#include "engine/tree/match_order.h"
#include "engine/tree/match_result_cache.h"
#include "fc/category_factory.h"
#include "fc/file_categorizer_explain.h"
#include "framework/check.h"
#include "framework/errors.h"
#include "framework/exception.h"
#include "framework/interface_lookup.h"
#include "framework/object_model.h"
#include "framework/trace.h"
#include "framework/trace_origins.h"
#include "oqa/allocator.h"
#include "oqa/serializer.h"
#include "oqa/tracer.h"
#include "rules/nary_conversion.h"

namespace fc {

namespace {

// Frees a buffer of the host allocator when it goes out of scope.
class AllocatorBuffer {
public:
    // The allocator is kept as a plain pointer, so it must outlive the buffer; SaveState passes
    // the one the categorizer itself holds.
    explicit AllocatorBuffer(oqa::IAllocator* allocator) noexcept : m_allocator(allocator) {}
    ~AllocatorBuffer() {
        // The pointer stays null when the serializer fails before it hands out memory, and then
        // there is nothing to free.
        if (m_data)
            m_allocator->Free(m_data);
    }
    // A copy would free the same memory a second time.
    AllocatorBuffer(const AllocatorBuffer&) = delete;
    AllocatorBuffer& operator=(const AllocatorBuffer&) = delete;

    // Data and Size are the places a serializer call writes its results to. Use them for one call
    // only, since a second result would overwrite the pointer that the destructor has to free.
    std::uint8_t** Data() noexcept { return &m_data; }
    std::uint32_t* Size() noexcept { return &m_size; }
    // A view, valid only while this object lives; whoever needs the bytes longer has to copy them,
    // as SaveState does.
    std::span<const std::uint8_t> Bytes() const noexcept { return {m_data, m_size}; }

private:
    oqa::IAllocator* m_allocator;
    std::uint8_t* m_data = nullptr;
    std::uint32_t m_size = 0;
};

// After construction only m_tree, m_contentId and m_resultCache change, and they do so in
// ReplaceTree; the other members are set up once and then only read.
class FileCategorizer final
    : public oqa::Object<FileCategorizer, IFileCategorizer, IFileCategorizer2, IFileCategorizer3,
                         IFileCategorizer4, IFileCategorizer5, ICategorySource, ICategoryLookup,
                         IFileCategorizerExplain> {
public:
    FileCategorizer(oqa::IServiceLocator* serviceLocator, const FileCategorizerSettings& settings)
        : m_serviceLocator(serviceLocator),
          m_tracer(oqa::GetInterface<oqa::ITracer>(serviceLocator)),
          m_allocator(oqa::GetInterface<oqa::IAllocator>(serviceLocator)),
          m_serializer(oqa::GetInterface<oqa::ISerializer>(serviceLocator)),
          m_categoryFactory(oqa::GetInterface<ICategoryFactory>(serviceLocator)),
          m_cacheFilePath(settings.cacheFilePath),
          m_viewSize(settings.viewSize) {
        m_convertToNary = oqa::IsFeatureEnabled(serviceLocator, kConvertToNaryFeature);
        oqa::Ptr<IExpressionFactory2> expressionFactory;
        oqa::CheckResult(m_categoryFactory->CreateExpressionFactory(expressionFactory.Ref()),
                         origin::kFileCategorizer,
                         origin::categorizer_line::kCreateExpressionFactory);
        m_expressionFactory =
            oqa::query_interface_cast<IExpressionFactory2>(expressionFactory.Get());
        // Both factories are checked here, so a failure throws out of the constructor and no
        // categorizer without its factories comes into being.
        oqa::CheckResult(m_categoryFactory->CreateRuleFactory(m_ruleFactory.Ref()),
                         origin::kFileCategorizer, origin::categorizer_line::kCreateRuleFactory);
    }

    // IFileCategorizer .. IFileCategorizer5: the match operations, one per description.
    oqa::result_t MatchCategories(const FileInfo& file, oqa::IEnumerator** out) noexcept override {
        // The overloads differ only in the description type. MatchAll is instantiated for each of
        // them and turns the description into a FileInfoRecord, after which one path serves all
        // versions.
        return MatchAll(file, out);
    }
    oqa::result_t MatchCategories(const FileInfo2& file, oqa::IEnumerator** out) noexcept override {
        return MatchAll(file, out);
    }
    oqa::result_t MatchCategories(const FileInfo3& file, oqa::IEnumerator** out) noexcept override {
        return MatchAll(file, out);
    }
    oqa::result_t MatchCategories(const FileInfo4& file, oqa::IEnumerator** out) noexcept override {
        return MatchAll(file, out);
    }
    oqa::result_t MatchCategories(const FileInfo5& file, oqa::IEnumerator** out) noexcept override {
        return MatchAll(file, out);
    }
    oqa::result_t MatchBestCategory(const FileInfo& file, ICategory** out) noexcept override {
        return MatchBest(file, out);
    }
    oqa::result_t MatchBestCategory(const FileInfo2& file, ICategory** out) noexcept override {
        return MatchBest(file, out);
    }
    oqa::result_t MatchBestCategory(const FileInfo3& file, ICategory** out) noexcept override {
        return MatchBest(file, out);
    }
    oqa::result_t MatchBestCategory(const FileInfo4& file, ICategory** out) noexcept override {
        return MatchBest(file, out);
    }
    oqa::result_t MatchBestCategory(const FileInfo5& file, ICategory** out) noexcept override {
        return MatchBest(file, out);
    }

    // Shared by all five versions.
    oqa::result_t SetCategories(oqa::IEnumerator* categories) noexcept override;
    oqa::result_t SaveState(std::vector<std::uint8_t>* state) noexcept override;
    oqa::result_t RestoreState(const std::vector<std::uint8_t>& state) noexcept override;
    oqa::result_t Reserved6() noexcept override { return oqa::eNotImplemented; }
    oqa::result_t Reserved9() noexcept override { return oqa::eNotImplemented; }

    // ICategorySource
    oqa::result_t GetCategories(oqa::IEnumerator** categories) noexcept override;

    // ICategoryLookup
    oqa::result_t GetCategoryById(const CategoryId& id, ICategory** category) noexcept override;
    oqa::result_t GetCategoriesByIds(const std::vector<CategoryId>& ids,
                                     oqa::IEnumerator** categories) noexcept override;

    // IFileCategorizerExplain
    oqa::result_t Explain(const FileInfo5& file, const ExplainRequest& request,
                          Explanation* explanation) noexcept override try {
        // The explanation is built completely before it is assigned, so when evaluation throws,
        // the caller's object has not been written to.
        if (!explanation)
            return oqa::eInvalidArgument;
        *explanation = ExplainCategories(*RequireTree(), FileInfoRecord(file), request);
        return oqa::sOk;
    }
    // Supplies the handlers of the function's try block. The method is noexcept, so an exception
    // that got past this point would end the process.
    OQA_CATCH_RETURN(m_tracer.Get())

private:
    template <class Description>
    oqa::result_t MatchAll(const Description& file, oqa::IEnumerator** out) noexcept;
    template <class Description>
    oqa::result_t MatchBest(const Description& file, ICategory** out) noexcept;

    // The matches of the file and whether the result cache answered; writes the per-match
    // trace line.
    CollectedMatches Collect(const CategoryTreePtr& tree, const FileInfoRecord& record);

    // Hands back the caller's own copy of the tree pointer, or throws eNotInitialized when there
    // is no tree yet. Keep the copy for the whole operation instead of asking again, since a
    // second call may return a different tree.
    CategoryTreePtr RequireTree() const;
    CategoryTreePtr ReadTree(CacheFileReader& reader);
    void ReplaceTree(CategoryTreePtr tree, const CacheContentId& contentId);

    const oqa::Ptr<oqa::IServiceLocator> m_serviceLocator;
    const oqa::Ptr<oqa::ITracer> m_tracer;
    const oqa::Ptr<oqa::IAllocator> m_allocator;
    const oqa::Ptr<oqa::ISerializer> m_serializer;
    const oqa::Ptr<ICategoryFactory> m_categoryFactory;
    oqa::Ptr<IExpressionFactory2> m_expressionFactory;
    oqa::Ptr<IRuleFactory> m_ruleFactory;
    const std::u16string m_cacheFilePath;
    // Used by RestoreState alone, which passes it to the cache file reader.
    const std::uint32_t m_viewSize;
    // Belongs to the cache file contents that m_tree was built from. SaveState stores it and
    // RestoreState has the file's header validated against it, so it must change only together
    // with the tree.
    CacheContentId m_contentId{};
    // Atomic so that a replacement racing a match (a host error) still hands each reader
    // a whole tree.
    std::atomic<CategoryTreePtr> m_tree;
    // Holds results for the current tree; ReplaceTree resets it so that matches found in the
    // previous tree are not handed out for the new one.
    MatchResultCache m_resultCache;
    bool m_convertToNary = false;
};

// "cache file path: <path>, contentId: <bytes>" for the state traces.
void DescribeState(oqa::TraceRecord& trace, const CategorizerState2& state) {
    trace << "cache file path: " << std::u16string_view(state.filePath)
          << ", contentId: " << DescribeContentId(state.contentId);
}

template <class Description>
oqa::result_t FileCategorizer::MatchAll(const Description& file, oqa::IEnumerator** out) noexcept
    try {
    // Tested before the tree is asked for, so a null out pointer gives eInvalidArgument even when
    // no categories have been set.
    if (!out)
        return oqa::eInvalidArgument;
    // Loaded once: the matches and the enumerator made from them must refer to the same tree, even
    // if SetCategories replaces m_tree in the meantime.
    const CategoryTreePtr tree = RequireTree();
    const FileInfoRecord record(file);
    CollectedMatches collected = Collect(tree, record);
    // No match is reported as sFalse and leaves *out unwritten. A caller must therefore compare
    // with sOk before using *out; testing for failure is not enough.
    if (collected.matches.empty())
        return oqa::sFalse;
    *out = MakeMatchEnumerator(m_tracer.Get(), tree, std::move(collected.matches)).Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

template <class Description>
oqa::result_t FileCategorizer::MatchBest(const Description& file, ICategory** out) noexcept try {
    if (!out)
        return oqa::eInvalidArgument;
    const CategoryTreePtr tree = RequireTree();
    const FileInfoRecord record(file);
    const CollectedMatches collected = Collect(tree, record);
    // Besides giving the sFalse answer, this keeps BestMatch from being called with an empty set,
    // whose best match could not be dereferenced.
    if (collected.matches.empty())
        return oqa::sFalse;
    *out = MakeCachedCategory(m_tracer.Get(), tree, *BestMatch(collected.matches).node).Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

CollectedMatches FileCategorizer::Collect(const CategoryTreePtr& tree,
                                          const FileInfoRecord& record) {
    CollectedMatches collected = CollectMatches(tree, record, m_resultCache, m_tracer.Get());
    oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Debug)
        << "Match categories size: " << static_cast<std::uint64_t>(collected.matches.size())
        << ", FoundInCache: " << (collected.fromCache ? "1" : "0")
        << ", cache file: " << std::u16string_view(m_cacheFilePath);
    return collected;
}

oqa::result_t FileCategorizer::SetCategories(oqa::IEnumerator* categories) noexcept try {
    if (!categories)
        return oqa::eInvalidArgument;
    oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Info)
        << "Setting categories to file categorizer. cache file: "
        << std::u16string_view(m_cacheFilePath);

    // Starts as the caller's enumerator and is replaced by the converted one when the feature is
    // on, so the compile step below does not need to know which of them it reads.
    oqa::Ptr<oqa::IEnumerator> source(categories);
    // Conversion comes before compilation, so the cache file already contains the rewritten rules.
    // That is why RestoreState has no conversion step of its own.
    if (m_convertToNary) {
        source = ConvertCategories(m_tracer.Get(), *m_categoryFactory, *m_expressionFactory,
                                   *m_ruleFactory, categories);
    }
    CompiledCacheFile written = CompileCacheFile(m_cacheFilePath, source.Get(), m_tracer.Get());
    const CacheContentId contentId = written.contentId;

    // The tree is built from the very bytes that went into the file, by the decoder that
    // RestoreState uses, so a written file is always one that reads back. It is built while
    // the file's data goes to disk; it replaces the current tree only once the data is there.
    oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Info) << "Build category tree";
    CategoryTreePtr tree;
    // Finish has to run on the failure path too. If it throws, its exception leaves this function
    // in place of the decoding error; if it returns, the decoding error is rethrown. Either way
    // ReplaceTree is not reached and the current tree stays in use.
    try {
        tree = CategoryTree::FromImage(
            image::DecodeCategoryImage(written.bytes.Bytes(), m_tracer.Get()));
    } catch (...) {
        written.Finish();  // a failure of the file itself comes first
        throw;
    }
    // The image bytes are dropped as soon as the tree exists, before waiting for the file. The
    // tree must therefore not refer to them.
    written.bytes = {};
    // Must stay ahead of ReplaceTree: if finishing the file throws, the old tree, content id and
    // result cache are all still in place.
    written.Finish();
    // Read now, because the next line moves the tree pointer away and the trace below still needs
    // the number.
    const std::size_t count = tree->Size();
    ReplaceTree(std::move(tree), contentId);

    oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Info)
        << "Category tree is built. Number of categories: " << static_cast<std::uint64_t>(count);
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::result_t FileCategorizer::SaveState(std::vector<std::uint8_t>* state) noexcept try {
    if (!state)
        return oqa::eInvalidArgument;
    // The state carries only the path and the content id, not the categories themselves. Restoring
    // it therefore depends on the cache file still being there with the same contents.
    const CategorizerState2 record{m_cacheFilePath, {m_contentId.begin(), m_contentId.end()}};
    {
        oqa::TraceRecord trace(m_tracer.Get(), oqa::trace_level::Info);
        trace << "Saving state of file categorizer: ";
        DescribeState(trace, record);
    }
    // Declared before the serializer call so that the memory is released on every way out,
    // including a throw from the check or from the copy below.
    AllocatorBuffer buffer(m_allocator.Get());
    // The serializer gets the same allocator that the buffer frees with; memory from one allocator
    // must not be given back to another.
    oqa::CheckResult(m_serializer->Serialize(&record, &kCategorizerState2Descriptor,
                                             m_allocator.Get(), buffer.Data(), buffer.Size()),
                     origin::kFileCategorizer, origin::categorizer_line::kSerializeState);
    const auto bytes = buffer.Bytes();
    // Copied because the buffer is freed on return. The caller's vector is first touched here,
    // after serialization has succeeded.
    state->assign(bytes.begin(), bytes.end());
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::result_t FileCategorizer::RestoreState(const std::vector<std::uint8_t>& state) noexcept try {
    // The serializer takes a 32-bit size, so a larger state would be cut by the cast below:
    // 4294967312 bytes would be passed on as 16.
    if (state.size() > std::numeric_limits<std::uint32_t>::max())
        OQA_THROW_CODE_MSG(oqa::eInvalidArgument, "RestoreState: state too large");
    CategorizerState2 record;
    oqa::CheckResult(
        m_serializer->Deserialize(state.data(), static_cast<std::uint32_t>(state.size()), &record,
                                  &kCategorizerState2Descriptor),
        origin::kFileCategorizer, origin::categorizer_line::kDeserializeState);
    {
        oqa::TraceRecord trace(m_tracer.Get(), oqa::trace_level::Info);
        trace << "Restoring state of file categorizer: ";
        DescribeState(trace, record);
        trace << ". Cache file: " << std::u16string_view(m_cacheFilePath);
    }
    // The paths are compared exactly, without case folding or normalisation, so another spelling
    // of the same path is refused as well. This happens before the cache file is opened.
    if (record.filePath != m_cacheFilePath) {
        throw oqa::ResultCodeException(
            origin::kFileCategorizer, origin::categorizer_line::kStatePath,
            "The saved state belongs to another cache file", oqa::eInvalidPathName);
    }

    CacheFileReader reader(m_cacheFilePath, m_viewSize, m_tracer.Get());
    // The header is validated against the id from the state before the image is read. Until
    // ReplaceTree below, a failure in either step leaves the current categories in use.
    reader.ValidateHeader(record.contentId);
    CategoryTreePtr tree = ReadTree(reader);
    const std::size_t count = tree->Size();
    CacheContentId contentId{};
    std::copy(record.contentId.begin(), record.contentId.end(), contentId.begin());
    ReplaceTree(std::move(tree), contentId);

    oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Info)
        << "State of file categorizer restored. Category tree is built. Number of categories: "
        << static_cast<std::uint64_t>(count);
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::result_t FileCategorizer::GetCategories(oqa::IEnumerator** categories) noexcept try {
    if (!categories)
        return oqa::eInvalidArgument;
    *categories = MakeAllCategoriesEnumerator(m_tracer.Get(), RequireTree()).Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::result_t FileCategorizer::GetCategoryById(const CategoryId& id, ICategory** category) noexcept
    try {
    if (!category)
        return oqa::eInvalidArgument;
    // There is no sFalse answer as in MatchBest: past the null check the call gives sOk or the
    // code of an exception.
    const CategoryTreePtr tree = RequireTree();
    *category = MakeCachedCategory(m_tracer.Get(), tree, FindCategory(*tree, id)).Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

oqa::result_t FileCategorizer::GetCategoriesByIds(const std::vector<CategoryId>& ids,
                                                  oqa::IEnumerator** categories) noexcept try {
    if (!categories)
        return oqa::eInvalidArgument;
    const CategoryTreePtr tree = RequireTree();
    // The nodes were found in this tree, so the same pointer goes to the enumerator with them.
    // Loading m_tree again here could pair them with another tree.
    auto nodes = FindCategories(*tree, ids);
    *categories = MakeCategoryListEnumerator(m_tracer.Get(), tree, std::move(nodes)).Detach();
    return oqa::sOk;
}
OQA_CATCH_RETURN(m_tracer.Get())

CategoryTreePtr FileCategorizer::RequireTree() const {
    // A single atomic load. The test and the return both use the local copy, so a replacement in
    // between cannot make them disagree.
    CategoryTreePtr tree = m_tree.load();
    if (!tree) {
        OQA_THROW_CODE_MSG(oqa::eNotInitialized,
                           "No categories: call SetCategories or RestoreState");
    }
    return tree;
}

CategoryTreePtr FileCategorizer::ReadTree(CacheFileReader& reader) {
    return CategoryTree::FromImage(reader.ReadImage());
}

// Nothing here throws, so the tree, the content id and the result cache change together.
void FileCategorizer::ReplaceTree(CategoryTreePtr tree, const CacheContentId& contentId) {
    // The cache gets its copy of the pointer first, because the store at the end moves the
    // parameter away.
    m_resultCache.Reset(tree);
    m_contentId = contentId;
    m_tree.store(std::move(tree));
}

}  // namespace

oqa::Ptr<IFileCategorizer5> MakeFileCategorizer(oqa::IServiceLocator* serviceLocator,
                                                const FileCategorizerSettings& settings) {
    // Kept under its concrete type at first, because the object implements several interfaces and
    // the cast below has to select the IFileCategorizer5 one.
    oqa::Ptr<FileCategorizer> categorizer =
        oqa::MakeObject<FileCategorizer>(serviceLocator, settings);
    return oqa::Ptr<IFileCategorizer5>(static_cast<IFileCategorizer5*>(categorizer.Get()));
}

oqa::Ptr<oqa::IObject> CreateFileCategorizerObject(const oqa::CreationParameters& parameters) {
    // The cast does not check the type: the caller must pass a FileCategorizerSettings or null,
    // and only null is detected here.
    const auto* settings = static_cast<const FileCategorizerSettings*>(parameters.settings);
    if (!settings) {
        OQA_THROW_CODE_MSG(oqa::eSettingsRequired, "FileCategorizer: settings are required");
    }
    oqa::Ptr<FileCategorizer> categorizer =
        oqa::MakeObject<FileCategorizer>(parameters.serviceLocator, *settings);
    return oqa::Ptr<oqa::IObject>(categorizer->AsObject());
}

}  // namespace fc
