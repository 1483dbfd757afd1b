// Every walk of an expression tree agrees on the depth limit: a rule kMaxExpressionDepth
// logical levels deep is written, read back, matched and explained; one level more is
// refused by the cache writer before anything is kept.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "categorizer_fixture.h"
#include "fc/file_categorizer_explain.h"
#include "framework/interface_lookup.h"
#include "framework/limits.h"

namespace fc::testing {
namespace {

// Shapes differ only in the function passed to Chain, so both are built by one loop and have the
// same number of nodes above the leaf.
class ExpressionDepth : public CategorizerFixture {
protected:
    // `levels` logical nodes above the file-name test, each made by `wrap`.
    oqa::Ptr<IExpression> Chain(std::size_t levels,
                                const std::function<oqa::Ptr<IExpression>(IExpression*)>& wrap) {
        // The leaf is not counted as a level: Chain(2, Not) gives Not(Not(name is deep)), three
        // nodes from top to bottom.
        oqa::Ptr<IExpression> e = FileNameIs(u"deep");
        // The old top stays referenced by e until wrap has returned the new node, so the raw
        // pointer passed down is valid for the whole call.
        for (std::size_t i = 0; i < levels; ++i)
            e = wrap(e.Get());
        return e;
    }
    oqa::Ptr<IExpression> Not(IExpression* child) const {
        oqa::Ptr<IExpression> e;
        EXPECT_EQ(m_expressions->CreateNotExpression(child, e.Ref()), oqa::sOk);
        return e;
    }
};

TEST_F(ExpressionDepth, EveryWalkAcceptsTheLimitAndTheWriterRefusesOneLevelMore) {
    const std::size_t limit = oqa::kMaxExpressionDepth;
    // Two Nots cancel out, so at an even limit the Not chain holds exactly when the name test
    // does. With an odd limit the match expected below would be a miss.
    static_assert(oqa::kMaxExpressionDepth % 2 == 0, "an even Not chain keeps the answer");
    struct Shape {
        const char* name;
        std::function<oqa::Ptr<IExpression>(IExpression*)> wrap;
    };
    // The And chain grows through its left operand and gets a fresh name test on the right at each
    // level, so the whole chain holds for a file named deep.
    const Shape shapes[] = {
        {"Not chain", [this](IExpression* child) { return Not(child); }},
        {"And chain", [this](IExpression* child) { return And(child, FileNameIs(u"deep").Get()); }},
    };
    for (const Shape& shape : shapes) {
        for (const std::size_t levels : {limit, limit + 1}) {
            SCOPED_TRACE(::testing::Message() << shape.name << ", " << levels << " levels");
            const oqa::Ptr<IFileCategorizer5> categorizer = MakeCategorizer();
            const oqa::Ptr<IExpression> deepest = Chain(levels, shape.wrap);
            const oqa::result_t set =
                categorizer->SetCategories(Categories({{Id(1), {{5, deepest}}}}).Get());
            if (levels > limit) {
                EXPECT_EQ(set, oqa::eInvalidArgument);
                continue;
            }
            ASSERT_EQ(set, oqa::sOk);
            FileInfo5 file;
            file.fileName = u"deep";
            oqa::Ptr<oqa::IEnumerator> matches;
            EXPECT_EQ(categorizer->MatchCategories(file, matches.Ref()), oqa::sOk);
            EXPECT_EQ(IdsOf(matches.Get()), std::vector<CategoryId>{Id(1)});

            Explanation explanation;
            EXPECT_EQ(oqa::query_interface_cast<IFileCategorizerExplain>(categorizer.Get())
                          ->Explain(file, ExplainRequest{true}, &explanation),
                      oqa::sOk);
            ASSERT_EQ(explanation.categories.size(), 1u);
            EXPECT_TRUE(explanation.categories.front().matched);

            // The state is restored into a new categorizer, so the reading walk has to rebuild the
            // tree from the saved bytes alone.
            std::vector<std::uint8_t> state;
            ASSERT_EQ(categorizer->SaveState(&state), oqa::sOk);
            EXPECT_EQ(MakeCategorizer()->RestoreState(state), oqa::sOk);
        }
    }
}

}  // namespace
}  // namespace fc::testing
