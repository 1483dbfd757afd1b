// Every interface method that takes an out-pointer or a required interface pointer refuses a
// null one with 0x80000046 ("Invalid argument"), and nothing crashes: the factories, the
// objects they make, the categorizer, and the categories, rules and expressions it hands out.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "categorizer_fixture.h"
#include "fc/fc.h"
#include "fc/file_categorizer_explain.h"
#include "framework/interface_lookup.h"
#include "framework/object_model.h"
#include "host/host.h"
#include "host/module_loader.h"

namespace fc::testing {
namespace {

// Adds a null-argument case for every getter of every node it visits; keeps every node it
// reaches alive until the cases have run.
class Collector final : public oqa::StackObject<IExpressionVisitor2> {
public:
    using Add = std::function<void(std::string, std::function<oqa::result_t()>)>;
    // keep is held by reference, so the vector must outlive the collector and also the cases,
    // which refer to the nodes stored in it.
    Collector(Add add, std::vector<oqa::Ptr<IExpression>>& keep, std::string where)
        : m_add(std::move(add)), m_keep(keep), m_where(std::move(where)) {}

    // Apply calls back the Visit method for the node's kind, which registers its cases and calls
    // Walk again for the operands, so a whole expression tree is covered depth first. A failed
    // ASSERT ends only this call; the visitor that made it still returns sOk.
    void Walk(oqa::Ptr<IExpression> e) {
        ASSERT_TRUE(e);
        // Must come before the cases are used: they capture plain pointers, and this reference is
        // what keeps the node alive until Run.
        m_keep.push_back(e);
        ASSERT_EQ(e->Apply(this), oqa::sOk);
    }

    oqa::result_t VisitStringOperation(IStringOperationExpression* e) noexcept override {
        // Nothing is called yet. The lambda is only stored, and Run calls it after the walk is
        // over.
        Case("string GetField", [e] { return e->GetField(nullptr); });
        Case("string GetOperation", [e] { return e->GetOperation(nullptr); });
        Case("string GetValue", [e] { return e->GetValue(nullptr); });
        return oqa::sOk;
    }
    oqa::result_t VisitVersionOperation(IVersionOperationExpression* e) noexcept override {
        Case("version GetField", [e] { return e->GetField(nullptr); });
        Case("version GetOperation", [e] { return e->GetOperation(nullptr); });
        Case("version GetValue", [e] { return e->GetValue(nullptr); });
        return oqa::sOk;
    }
    oqa::result_t VisitNumberOperation(INumberOperationExpression* e) noexcept override {
        Case("number GetField", [e] { return e->GetField(nullptr); });
        Case("number GetOperation", [e] { return e->GetOperation(nullptr); });
        Case("number GetValue", [e] { return e->GetValue(nullptr); });
        return oqa::sOk;
    }
    // And and Or have the same two getters, so one template serves both, with the kind only used
    // in the case names.
    oqa::result_t VisitAnd(IAndExpression* e) noexcept override { return Binary("And", e); }
    oqa::result_t VisitOr(IOrExpression* e) noexcept override { return Binary("Or", e); }
    oqa::result_t VisitNot(INotExpression* e) noexcept override {
        Case("Not GetExpression", [e] { return e->GetExpression(nullptr); });
        oqa::Ptr<IExpression> child;
        // The result code isn't looked at; if no operand came back, the null check in Walk fails
        // the test.
        e->GetExpression(child.Ref());
        Walk(child);
        return oqa::sOk;
    }
    oqa::result_t VisitCategory(ICategoryExpression* e) noexcept override {
        // The walk stops at the reference and doesn't go into the category it names.
        Case("category GetCategory", [e] { return e->GetCategory(nullptr); });
        return oqa::sOk;
    }
    // Adds no case. The node is only reached through Apply and kept alive.
    oqa::result_t VisitFileFlag(IFileFlagExpression*) noexcept override { return oqa::sOk; }
    oqa::result_t VisitInList(IInListExpression* e) noexcept override {
        Case("InList GetField", [e] { return e->GetField(nullptr); });
        Case("InList GetValues", [e] { return e->GetValues(nullptr); });
        return oqa::sOk;
    }
    oqa::result_t VisitNotInList(INotInListExpression* e) noexcept override {
        Case("NotInList GetField", [e] { return e->GetField(nullptr); });
        Case("NotInList GetValues", [e] { return e->GetValues(nullptr); });
        return oqa::sOk;
    }
    oqa::result_t VisitAndN(IAndNExpression* e) noexcept override { return Nary("AndN", e); }
    oqa::result_t VisitOrN(IOrNExpression* e) noexcept override { return Nary("OrN", e); }

private:
    // Puts the place where the expression was found before the getter's name, so a failure in Run
    // tells which tree it came from.
    void Case(const char* name, std::function<oqa::result_t()> call) {
        m_add(m_where + " " + name, std::move(call));
    }
    template <class BinaryExpression>
    oqa::result_t Binary(const char* kind, BinaryExpression* e) {
        // The temporary string lives until the end of the whole call, and Case copies the text
        // into a new string, so passing c_str() is fine here.
        Case((std::string(kind) + " GetLeftExpression").c_str(),
             [e] { return e->GetLeftExpression(nullptr); });
        Case((std::string(kind) + " GetRightExpression").c_str(),
             [e] { return e->GetRightExpression(nullptr); });
        // These are real calls made during the walk, to reach the operands. The null calls
        // registered above come later.
        oqa::Ptr<IExpression> left, right;
        e->GetLeftExpression(left.Ref());
        e->GetRightExpression(right.Ref());
        Walk(left);
        Walk(right);
        return oqa::sOk;
    }
    template <class NaryExpression>
    oqa::result_t Nary(const char* kind, NaryExpression* e) {
        Case((std::string(kind) + " GetExpressions").c_str(),
             [e] { return e->GetExpressions(nullptr); });
        std::vector<oqa::Ptr<IExpression>> operands;
        // Takes a vector instead of a single out-pointer. Its elements hold references of their
        // own, and Walk adds another to m_keep that lasts beyond this function.
        e->GetExpressions(&operands);
        for (const auto& operand : operands)
            Walk(operand);
        return oqa::sOk;
    }

    Add m_add;
    // Refers to the fixture's vector, so that nodes stay alive after this collector is gone.
    std::vector<oqa::Ptr<IExpression>>& m_keep;
    std::string m_where;
};

// Tests work in two steps: the Add methods walk real objects and collect named calls with a null
// argument, then Run makes those calls one by one. Objects captured through oqa::Ptr stay alive
// with their case; expression nodes reached by the collector are captured as plain pointers and
// rely on m_keep.
class NullArguments : public CategorizerFixture {
protected:
    struct Case {
        std::string name;
        // Returns the result code of a single call, which Run expects to be eInvalidArgument.
        std::function<oqa::result_t()> call;
    };

    void Add(std::string name, std::function<oqa::result_t()> call) {
        m_cases.push_back({std::move(name), std::move(call)});
    }

    // Every getter of `e` and of its operands, by their kinds (known only through Apply).
    void AddExpression(const std::string& where, oqa::Ptr<IExpression> e) {
        // The visitor is needed only during the walk. The stored cases capture the visited
        // expressions and not the collector, so it may live on the stack.
        Collector collector(
            [this](std::string name, std::function<oqa::result_t()> call) {
                Add(std::move(name), std::move(call));
            },
            m_keep, where);
        collector.Walk(std::move(e));
    }

    void AddRules(const std::string& where, oqa::Ptr<IRuleEnumerator> rules) {
        // The case shares the enumerator that the loop below moves on. When Run makes the call it
        // stands past the last rule, and the null pointer must still be what is reported.
        Add(where + " rules GetCurrent", [rules] { return rules->GetCurrent(nullptr); });
        // Puts the enumerator before its first rule, wherever it stood when it was passed in.
        ASSERT_EQ(rules->Reset(), oqa::sOk);
        while (rules->MoveNext() == oqa::sOk) {
            oqa::Ptr<IRule> rule;
            ASSERT_EQ(rules->GetCurrent(rule.Ref()), oqa::sOk);
            Add(where + " rule GetExpression", [rule] { return rule->GetExpression(nullptr); });
            Add(where + " rule GetWeight", [rule] { return rule->GetWeight(nullptr); });
            oqa::Ptr<IExpression> expression;
            ASSERT_EQ(rule->GetExpression(expression.Ref()), oqa::sOk);
            // The expression goes on to the collector, which adds the getters of the whole tree
            // beneath it.
            AddExpression(where + " rule", expression);
        }
    }

    void AddCategory(const std::string& where, oqa::Ptr<ICategory> c) {
        // Each lambda copies the oqa::Ptr, so the category lives as long as its cases do.
        Add(where + " GetId", [c] { return c->GetId(nullptr); });
        Add(where + " GetName", [c] { return c->GetName(nullptr); });
        Add(where + " GetDescription", [c] { return c->GetDescription(nullptr); });
        // ICategory2 is optional here: a category without it simply gets no cases for children and
        // parents.
        if (auto c2 = oqa::TryQuery<ICategory2>(c.Get())) {
            Add(where + " GetChildren", [c2] { return c2->GetChildren(nullptr); });
            Add(where + " GetParents", [c2] { return c2->GetParents(nullptr); });
        }
        // The categorizer's read-only categories hand out no rules at all.
        oqa::Ptr<IRuleEnumerator> rules;
        // Asked with a valid pointer first, because the answer decides whether the two rule
        // getters get a case at all. Any code other than sOk and eNotSupported fails the test.
        const oqa::result_t handedOut = c->GetInclusionRules(rules.Ref());
        if (handedOut == oqa::eNotSupported)
            return;
        ASSERT_EQ(handedOut, oqa::sOk);
        Add(where + " GetInclusionRules", [c] { return c->GetInclusionRules(nullptr); });
        Add(where + " GetExclusionRules", [c] { return c->GetExclusionRules(nullptr); });
        // Only the inclusion rules are walked. For exclusion rules the getter itself is the one
        // case.
        AddRules(where, rules);
    }

    void AddEnumerator(const std::string& where, oqa::Ptr<oqa::IEnumerator> e) {
        // The enumerator must have at least one element. It is left on the first, so the
        // GetCurrent case below runs at a valid position.
        ASSERT_EQ(e->MoveNext(), oqa::sOk);
        Add(where + " GetCurrent", [e] { return e->GetCurrent(nullptr); });
        // Cloning is also optional, and an enumerator that doesn't offer it gets no Clone case.
        if (auto cloneable = oqa::TryQuery<oqa::ICloneable>(e.Get()))
            Add(where + " Clone", [cloneable] { return cloneable->Clone(nullptr); });
        oqa::Ptr<oqa::IObject> element;
        ASSERT_EQ(e->GetCurrent(element.Ref()), oqa::sOk);
        // Only the first element is followed up, so a test that wants more categories covered has
        // to add them itself.
        AddCategory(where + " category", oqa::query_interface_cast<ICategory>(element.Get()));
    }

    // One expression of every kind the factories make, in one category.
    std::vector<CategorySpec> EveryKind() const {
        oqa::Ptr<IExpression> version, inList, notInList, fileFlag, orE, notE;
        oqa::Ptr<IAndNExpression> andN;
        oqa::Ptr<IOrNExpression> orN;
        // EXPECT is used throughout because ASSERT returns without a value and doesn't compile in
        // a function that returns one.
        EXPECT_EQ(m_expressions->CreateVersionOperationExpression(
                      EnumHolder(OperationCode::Equal), EnumHolder(version_field::FileVersion),
                      VersionValue{}, version.Ref()),
                  oqa::sOk);
        EXPECT_EQ(m_expressions->CreateInListExpression(EnumHolder(string_field::FileName),
                                                        {u"a", u"b"}, inList.Ref()),
                  oqa::sOk);
        EXPECT_EQ(m_expressions->CreateNotInListExpression(EnumHolder(string_field::FileName),
                                                           {u"c"}, notInList.Ref()),
                  oqa::sOk);
        EXPECT_EQ(m_expressions->CreateFileFlagExpression(fileFlag.Ref()), oqa::sOk);
        // Built from the two list expressions made above, so these have to exist first. The same
        // goes for the Not expression and its file flag.
        EXPECT_EQ(m_expressions->CreateOrExpression(inList.Get(), notInList.Get(), orE.Ref()),
                  oqa::sOk);
        EXPECT_EQ(m_expressions->CreateNotExpression(fileFlag.Get(), notE.Ref()), oqa::sOk);
        EXPECT_EQ(m_expressions->CreateOrNExpression(
                      {version, NumberIs(number_field::FileFormat, 1)}, orN.Ref()),
                  oqa::sOk);
        // Gathers the parts under one node: the OrN with version and number, the Or with both list
        // kinds, and the Not with the file flag. The factory returns the OrN as its own interface,
        // so it is cast to the IExpression that an operand list takes.
        EXPECT_EQ(m_expressions->CreateAndNExpression(
                      {oqa::query_interface_cast<IExpression>(orN.Get()), orE, notE}, andN.Ref()),
                  oqa::sOk);
        // The first rule adds And and a string comparison on top of the AndN, and the second adds
        // a category reference. Walking Id(1) therefore reaches each of the collector's twelve
        // Visit methods. Id(2) matches the file name "y", which the categorizer test relies on for
        // its best match.
        return {{Id(1),
                 {{5, And(FileNameIs(u"x").Get(),
                          oqa::query_interface_cast<IExpression>(andN.Get()).Get())},
                  {3, InCategory(Id(2))}}},
                {Id(2), {{4, FileNameIs(u"y")}}}};
    }

    // A refusal is an answer, not a failure inside: nothing goes to the error trace, and
    // nothing is made (objects of the module linked in are counted; the loaded one's are
    // seen by the leak checker).
    void Run() {
        // Without this a test that collected nothing would pass.
        ASSERT_FALSE(m_cases.empty());
        for (const Case& c : m_cases) {
            // Both logs are emptied before each call, so a line found afterwards belongs to this
            // case and not to the setup or to an earlier one.
            m_tracer->Clear();
            m_hostErrors.clear();
            // Counted just before the call, as the objects held by the cases are alive too and
            // only the difference matters.
            const std::uint32_t alive = oqa::LiveObjectCount();
            // EXPECT lets the remaining cases run after a failure, and the case name tells them
            // apart.
            EXPECT_EQ(c.call(), oqa::eInvalidArgument) << c.name;
            EXPECT_EQ(oqa::LiveObjectCount(), alive) << c.name << " left an object behind";
            EXPECT_TRUE(m_tracer->LinesAt(300).empty()) << c.name;
            EXPECT_TRUE(m_hostErrors.empty()) << c.name;
        }
    }

    std::vector<Case> m_cases;
    // Owns the expression nodes that cases refer to by plain pointer. It must not be cleared
    // before Run has finished.
    std::vector<oqa::Ptr<IExpression>> m_keep;
    // The error lines of a host of the loaded module.
    std::vector<std::string> m_hostErrors;
};

TEST_F(NullArguments, FactoriesAndWhatTheyMakeRefuseNullOutPointers) {
    // Local copies of the fixture's pointers, because a lambda can capture a local variable by
    // value but not a member.
    const oqa::Ptr<ICategoryFactory2> factory = m_categoryFactory;
    const oqa::Ptr<IExpressionFactory2> expressions = m_expressions;
    const oqa::Ptr<IRuleFactory> rules = m_rules;
    // A valid operand for the composite expressions, so that only their out-pointer is null.
    const oqa::Ptr<IExpression> leaf = FileNameIs(u"x");
    Add("CreateExpressionFactory", [factory] { return factory->CreateExpressionFactory(nullptr); });
    Add("CreateRuleFactory", [factory] { return factory->CreateRuleFactory(nullptr); });
    Add("CreateCategory",
        [factory] { return factory->CreateCategory(Id(1), u"", u"", nullptr, nullptr, nullptr); });
    Add("CreateCategory2", [factory] {
        return factory->CreateCategory2(Id(1), u"", u"", nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    });
    Add("CreateStringOperationExpression", [expressions] {
        // The arguments before the last are valid, which leaves the null out-pointer as the reason
        // for the refusal.
        return expressions->CreateStringOperationExpression(
            EnumHolder(OperationCode::Equal), EnumHolder(string_field::FileName), u"x", nullptr);
    });
    Add("CreateVersionOperationExpression", [expressions] {
        return expressions->CreateVersionOperationExpression(EnumHolder(OperationCode::Equal),
                                                             EnumHolder(version_field::FileVersion),
                                                             VersionValue{}, nullptr);
    });
    Add("CreateNumberOperationExpression", [expressions] {
        return expressions->CreateNumberOperationExpression(
            EnumHolder(NumberOperation::Equal), EnumHolder(number_field::FileFormat), 1, nullptr);
    });
    Add("CreateCategoryExpression",
        [expressions] { return expressions->CreateCategoryExpression(nullptr, nullptr); });
    Add("CreateAndExpression", [expressions, leaf] {
        return expressions->CreateAndExpression(leaf.Get(), leaf.Get(), nullptr);
    });
    Add("CreateOrExpression", [expressions, leaf] {
        return expressions->CreateOrExpression(leaf.Get(), leaf.Get(), nullptr);
    });
    Add("CreateNotExpression",
        [expressions, leaf] { return expressions->CreateNotExpression(leaf.Get(), nullptr); });
    Add("CreateFileFlagExpression",
        [expressions] { return expressions->CreateFileFlagExpression(nullptr); });
    Add("CreateInListExpression", [expressions] {
        return expressions->CreateInListExpression(EnumHolder(string_field::FileName), {u"a"},
                                                   nullptr);
    });
    Add("CreateNotInListExpression", [expressions] {
        return expressions->CreateNotInListExpression(EnumHolder(string_field::FileName), {u"a"},
                                                      nullptr);
    });
    Add("CreateAndNExpression", [expressions, leaf] {
        return expressions->CreateAndNExpression({leaf, leaf}, nullptr);
    });
    Add("CreateOrNExpression", [expressions, leaf] {
        return expressions->CreateOrNExpression({leaf, leaf}, nullptr);
    });
    Add("CreateRule", [rules, leaf] { return rules->CreateRule(leaf.Get(), 1, nullptr); });
    Add("CreateRuleList", [rules] { return rules->CreateRuleList(nullptr); });

    oqa::Ptr<IRuleList> list;
    // The list has to be really made before its own getter can get a case.
    ASSERT_EQ(m_rules->CreateRuleList(list.Ref()), oqa::sOk);
    Add("rule list GetEnumerator", [list] { return list->GetEnumerator(nullptr); });

    const std::vector<CategorySpec> specs = EveryKind();
    // Id(1) carries one expression of each kind, so this call adds most of the expression getters.
    // Id(2) below adds a category with a single plain rule.
    AddCategory("made category", Category(specs.front()));
    AddCategory("made category 2", Category(specs.back()));
    Run();
}

TEST_F(NullArguments, TheCategorizerAndWhatItHandsOutRefuseNullPointers) {
    const oqa::Ptr<IFileCategorizer5> categorizer = MakeCategorizer();
    // Categories must be set first. Without them the matching and lookup calls answer
    // eNotInitialized even for valid pointers, and the objects walked below couldn't be obtained.
    ASSERT_EQ(categorizer->SetCategories(Categories(EveryKind()).Get()), oqa::sOk);
    // This and the next three are views of the same object through its other interfaces, each with
    // methods that need their own cases.
    const auto lookup = oqa::query_interface_cast<ICategoryLookup>(categorizer.Get());
    const auto source = oqa::query_interface_cast<ICategorySource>(categorizer.Get());
    const auto explain = oqa::query_interface_cast<IFileCategorizerExplain>(categorizer.Get());
    const auto first = oqa::query_interface_cast<IFileCategorizer>(categorizer.Get());
    FileInfo5 file;
    // Matches the rule of Id(2), so the valid MatchBestCategory call further down has a category
    // to return.
    file.fileName = u"y";

    Add("SetCategories", [categorizer] { return categorizer->SetCategories(nullptr); });
    Add("SaveState", [categorizer] { return categorizer->SaveState(nullptr); });
    Add("MatchCategories",
        [categorizer, file] { return categorizer->MatchCategories(file, nullptr); });
    Add("MatchBestCategory",
        [categorizer, file] { return categorizer->MatchBestCategory(file, nullptr); });
    // The first interface version is called as well, with its smaller FileInfo, because its
    // methods are reached separately from those of version 5.
    Add("IFileCategorizer SetCategories", [first] { return first->SetCategories(nullptr); });
    Add("IFileCategorizer MatchCategories",
        [first] { return first->MatchCategories(FileInfo{}, nullptr); });
    Add("GetCategories", [source] { return source->GetCategories(nullptr); });
    Add("GetCategoryById", [lookup] { return lookup->GetCategoryById(Id(1), nullptr); });
    Add("GetCategoriesByIds", [lookup] { return lookup->GetCategoriesByIds({Id(1)}, nullptr); });
    Add("Explain", [explain, file] { return explain->Explain(file, {}, nullptr); });

    oqa::Ptr<oqa::IEnumerator> all;
    ASSERT_EQ(source->GetCategories(all.Ref()), oqa::sOk);
    AddEnumerator("tree categories", all);
    oqa::Ptr<ICategory> best;
    // Needs sOk and not just success: on sFalse there would be no category to walk.
    ASSERT_EQ(categorizer->MatchBestCategory(file, best.Ref()), oqa::sOk);
    // A category obtained by matching is covered in addition to the one from the tree enumerator.
    AddCategory("best match", best);
    Run();
}

TEST_F(NullArguments, ThePackageReaderAndWhatItHandsOutRefuseNullPointers) {
    host::HostOptions options;
    // The level is ignored, so any line the host traces during a case makes that case fail. The
    // sink writes to a fixture member, which outlives the host in this test.
    options.traceSink = [this](std::int32_t, std::string_view text) {
        m_hostErrors.emplace_back(text);
    };
    host::Host host(options);
    // Objects created through this host come from the loaded module, so the checks here run
    // against that build of the code.
    host.UseModule(host::ModuleLoader::Load(FCAT_MODULE_PATH));
    const auto factory = host.Create<IStorageFactory>(StorageFactoryClassId);
    // The empty u"" literal joins the narrow path macro after it into a single UTF-16 literal at
    // compile time.
    const std::u16string directory = u"" FCAT_TEST_DATA_DIR "/packages/basic";
    const std::u16string index = directory + u"/index.xml";
    const CategoryLocalizatorSettings localization{directory, u""};
    const auto localizator =
        host.Create<ICategoryLocalizator>(CategoryLocalizatorClassId, &localization);

    Add("OpenPackageFromFileSystem",
        [factory, index] { return factory->OpenPackageFromFileSystem(index, nullptr); });
    Add("OpenCategoryFilesFromFileSystem", [factory, directory] {
        return factory->OpenCategoryFilesFromFileSystem({directory + u"/main.xml"}, nullptr);
    });
    Add("OpenPackageFromDataStorage without a data storage", [factory] {
        // Here the out-pointer is valid and the required input is null. The local pointer is gone
        // when the lambda returns, so it can't disturb the object count in Run.
        oqa::Ptr<ICategorySource2> storage;
        return factory->OpenPackageFromDataStorage(nullptr, u"index.xml", storage.Ref());
    });
    Add("OpenCategoryFilesFromDataStorage without a data storage", [factory] {
        oqa::Ptr<ICategorySource2> storage;
        return factory->OpenCategoryFilesFromDataStorage(nullptr, {u"main.xml"}, storage.Ref());
    });
    // The two out-pointers are left out one at a time, so a check on only one of them would be
    // noticed.
    Add("Localize without a name", [localizator] {
        std::u16string description;
        return localizator->Localize("en-us", Id(1), nullptr, &description);
    });
    Add("Localize without a description", [localizator] {
        std::u16string name;
        return localizator->Localize("en-us", Id(1), &name, nullptr);
    });

    oqa::Ptr<ICategorySource2> storage;
    // Opens the package for real to get at the objects the reader hands out. Lines traced while
    // doing so don't count, since Run clears them before its first case.
    ASSERT_EQ(factory->OpenPackageFromFileSystem(index, storage.Ref()), oqa::sOk);
    Add("storage GetCategories", [storage] { return storage->GetCategories(nullptr); });
    Add("storage GetBasesVersion", [storage] { return storage->GetBasesVersion(nullptr); });
    oqa::Ptr<oqa::IEnumerator> categories;
    ASSERT_EQ(storage->GetCategories(categories.Ref()), oqa::sOk);
    // Follows the first category of the package, with its rules and expressions if it hands them
    // out.
    AddEnumerator("package categories", categories);
    Run();
}

}  // namespace
}  // namespace fc::testing
