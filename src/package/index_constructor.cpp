/*
 * Reads category files one after another into a DataIndex, then turns the child ids of its records
 * into parent lists. For each file a reader feeds a parser, and the parser calls an
 * IndexConstructHandler that writes into the index; ConstructIndex uses one RuleBuilder for its
 * whole list. Linking has to wait for the last file, since a child may be defined in a later file
 * than its parent. Errors leave by two routes, as result codes and as exceptions from CheckResult,
 * so a caller has to be ready for both.
 */
#include "package/index_constructor.h"

#include "framework/check.h"
#include "framework/errors.h"
#include "framework/interface_lookup.h"
#include "framework/trace.h"
#include "framework/trace_origins.h"
#include "package/feed_reader_to_parser.h"
#include "package/index_construct_handler.h"
#include "package/invalid_category_link_exception.h"
#include "package/multiple_files_reader.h"

namespace fc::storage {

namespace {

// Checks the result before handing the factory over, so a failed call throws out of the
// constructor's initialiser list and no half-made IndexConstructor is left.
oqa::Ptr<IRuleFactory> MakeRuleFactory(ICategoryFactory* categoryFactory) {
    oqa::Ptr<IRuleFactory> factory;
    oqa::CheckResult(categoryFactory->CreateRuleFactory(factory.Ref()), origin::kIndexConstructor,
                     origin::index_constructor_line::kCreateRuleFactory);
    return factory;
}

oqa::Ptr<IExpressionFactory2> MakeExpressionFactory(ICategoryFactory* categoryFactory) {
    oqa::Ptr<IExpressionFactory2> factory;
    oqa::CheckResult(categoryFactory->CreateExpressionFactory(factory.Ref()),
                     origin::kIndexConstructor,
                     origin::index_constructor_line::kCreateExpressionFactory);
    return factory;
}

}  // namespace

// The arena source is optional: TryQuery may leave it null, and MakeBuilder then falls back on the
// two factories. Those are created in either case, so a category factory that offers arenas must
// still be able to make both.
IndexConstructor::IndexConstructor(oqa::IServiceLocator* locator, ICategoryFactory* categoryFactory)
    : m_locator(locator),
      m_tracer(oqa::GetInterface<oqa::ITracer>(locator)),
      m_ruleFac(MakeRuleFactory(categoryFactory)),
      m_exprFac(MakeExpressionFactory(categoryFactory)),
      m_arenaSource(oqa::TryQuery<fc::detail::IRuleArenaSource>(categoryFactory)) {}

std::unique_ptr<RuleBuilder> IndexConstructor::MakeBuilder(DataIndex& index) {
    if (m_arenaSource) {
        fc::detail::RuleArena* made = nullptr;
        oqa::CheckResult(m_arenaSource->CreateRuleArena(&made), origin::kIndexConstructor,
                         origin::index_constructor_line::kCreateRuleArena);
        fc::detail::ArenaRef arena(made);
        // The index must get the arena before the next line moves it into the builder. The builder
        // is gone when the construct call returns, while the rules made in the arena are still
        // pointed to by the index's records.
        index.KeepArena(arena);
        return MakeArenaRuleBuilder(std::move(arena));
    }
    return MakeFactoryRuleBuilder(*m_ruleFac, *m_exprFac);
}

oqa::result_t IndexConstructor::ConstructIndex(
    oqa::IDataStorage* dataStorage, const std::vector<std::u16string>& fileNames,
    oqa::IXmlParserFactory* parserFactory, DataIndex& index,
    const std::shared_ptr<const AliasesStorage>& aliases) {
    // Made once, before the loop, so that with an arena source the rules of all the files share
    // one arena. An empty file list skips the loop and still goes on to the linking.
    const std::unique_ptr<RuleBuilder> builder = MakeBuilder(index);
    for (const std::u16string& fileName : fileNames) {
        const oqa::result_t rc =
            ReadCategoryFile(dataStorage, fileName, parserFactory, index, aliases, *builder);
        // Stricter than a failure test: any code other than sOk, even another success code, ends
        // the loop before the linking, so no parent lists are filled in.
        if (rc != oqa::sOk) {
            oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Error)
                << "Error constructing index: path = " << fileName
                << ",  rc = " << oqa::AsResult{rc};
            return rc;
        }
    }
    OQA_RETURN_IF_FAILED_AT(
        m_tracer.Get(), origin::kIndexConstructor, origin::index_constructor_line::kLinkCategories,
        LinkParentAndChildCategories(index, m_tracer.Get()), "LinkParentAndChildCategories(index)");
    return oqa::sOk;
}

// Makes a builder for this one file and does not link parents; a caller that needs the parent
// lists runs LinkParentAndChildCategories after its last file.
oqa::result_t IndexConstructor::ReadCategoryFile(
    oqa::IDataStorage* dataStorage, std::u16string_view fileName,
    oqa::IXmlParserFactory* parserFactory, DataIndex& index,
    const std::shared_ptr<const AliasesStorage>& aliases) {
    const std::unique_ptr<RuleBuilder> builder = MakeBuilder(index);
    return ReadCategoryFile(dataStorage, fileName, parserFactory, index, aliases, *builder);
}

oqa::result_t IndexConstructor::ReadCategoryFile(
    oqa::IDataStorage* dataStorage, std::u16string_view fileName,
    oqa::IXmlParserFactory* parserFactory, DataIndex& index,
    const std::shared_ptr<const AliasesStorage>& aliases, RuleBuilder& builder) {
    // The reader takes a list of names. One name goes in, so one size must come back, and the call
    // to front() further down relies on the check that follows.
    const oqa::Ptr<MultipleFilesReader> reader = oqa::MakeObject<MultipleFilesReader>(
        m_locator.Get(), dataStorage, std::vector<std::u16string>{std::u16string(fileName)});
    OQA_RETURN_CODE_IF_AT(m_tracer.Get(), origin::kIndexConstructor,
                          origin::index_constructor_line::kFileSize, reader->Sizes().size() != 1,
                          "(sizes.size() == 1)", oqa::eUnspecified);

    // The parser is given the address of this local object. Declared before `parser`, the handler
    // is destroyed after that reference is released, so keep the two in this order.
    IndexConstructHandler handler(m_tracer.Get(), aliases, builder, index);
    oqa::Ptr<oqa::IXmlParser> parser;
    const oqa::result_t created = parserFactory->CreateParser(&handler, parser.Ref());
    // Success without a parser counts as eUnexpected. CheckResult gets a failure code in both
    // cases and throws, so a null parser never reaches the feed loop.
    if (OQA_FAILED(created) || !parser) {
        oqa::CheckResult(OQA_FAILED(created) ? created : oqa::eUnexpected,
                         origin::kIndexConstructor, origin::index_constructor_line::kCreateParser);
    }
    const oqa::result_t fed =
        FeedReaderToParser(reader.Get(), parser.Get(), m_tracer.Get(), reader->Sizes().front());
    if (OQA_FAILED(fed))
        oqa::CheckResult(fed, origin::kIndexConstructor,
                         origin::index_constructor_line::kFeedParser);
    return oqa::sOk;
}

// Run it once per index: it only appends, so a second run would list each parent again. If P and Q
// both name C as a child, and P stands first in the index, the parent list of C becomes P, Q.
oqa::result_t LinkParentAndChildCategories(DataIndex& index, oqa::ITracer* tracer) noexcept try {
    for (std::size_t i = 0; i < index.Size(); ++i) {
        const CategoryRecord& parent = index.At(i);
        for (const CategoryId& childId : parent.childIds) {
            CategoryRecord* child = index.Find(childId);
            if (!child)
                OQA_THROW(detail::InvalidCategoryLinkException, parent.id, childId);
            // Changes only the parent list of the child, not the set of records or any child list.
            // So `parent` and the loop over its childIds stay valid, even for a category that
            // names itself as its child.
            child->parentIds.push_back(parent.id);
        }
    }
    return oqa::sOk;
}
OQA_CATCH_RETURN(tracer)

}  // namespace fc::storage
