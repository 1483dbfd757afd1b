// fcat._fcat: the categorizer for Python. A Categorizer is the CLI's session (the module
// loaded through the reference host, restored from its saved state or compiled from the
// package) and a matcher; records are dicts keyed like `fcat match --jsonl` lines, read
// by the CLI's own reader so that both agree. Matching runs without the GIL, so threads
// scale; nothing Python is touched while it is released.

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "fc/category_id_text.h"
#include "fcat/category_view.h"
#include "fcat/description.h"
#include "fcat/explanation_view.h"
#include "fcat/failure.h"
#include "fcat/matching.h"
#include "fcat/session.h"
#include "fcat/text.h"
#include "framework/exception.h"

namespace py = pybind11;

namespace {

// This extension's directory: <build>/python/fcat, or <prefix>/lib/python3/dist-packages/fcat.
std::filesystem::path ExtensionDirectory() {
    Dl_info info{};
    // dladdr maps the address of a function to the shared object that holds it, so passing this
    // very function yields the path this extension was loaded from, wherever it was installed.
    if (dladdr(reinterpret_cast<void*>(&ExtensionDirectory), &info) && info.dli_fname)
        return std::filesystem::path(info.dli_fname).parent_path();
    return {};
}

// Returns the first candidate present on disk, so the order of the list is the order of
// preference; an empty path means that none was found.
std::filesystem::path FirstExisting(std::initializer_list<std::filesystem::path> candidates) {
    for (const auto& candidate : candidates) {
        // With an error_code the check does not throw on a file system error: a candidate that
        // cannot be examined counts as absent and the next one is tried.
        std::error_code error;
        // Normalizing folds the ".." parts by text alone: <build>/python/fcat/../../src/x becomes
        // <build>/src/x.
        if (std::filesystem::exists(candidate, error))
            return candidate.lexically_normal();
    }
    return {};
}

// The module built beside this extension, else the one installed with it (found from the
// extension's own place, so that an unpacked or moved install works too).
std::filesystem::path DefaultModule() {
    // The environment variable wins over both places and is taken as given, without checking that
    // the file exists. A variable set to an empty text counts as unset.
    if (const char* overridden = std::getenv("FCAT_MODULE"); overridden && *overridden)
        return overridden;
    const auto here = ExtensionDirectory();
    // The build tree is tried first, so an extension run from a build directory picks the module
    // built with it even when another is installed.
    const auto found = FirstExisting(
        {here / "../../src" / FCAT_MODULE_FILE, here / FCAT_PYTHON_TO_LIBDIR / FCAT_MODULE_FILE});
    // With neither file present the bare file name is returned, without a directory.
    return found.empty() ? std::filesystem::path(FCAT_MODULE_FILE) : found;
}

// The example package installed with the extension; empty: the CLI's default.
std::string DefaultPackage() {
    return FirstExisting(
               {ExtensionDirectory() / FCAT_PYTHON_TO_DATADIR / "fcat/packages/linux/index.xml"})
        .string();
}

// An explanation's JSON as Python data: dicts, lists, texts, integers and booleans.
py::object FromJson(const nlohmann::json& value) {
    // Recurses through objects and arrays, building new Python objects, so the caller must hold
    // the GIL.
    switch (value.type()) {
        case nlohmann::json::value_t::object: {
            py::dict object;
            for (const auto& [key, member] : value.items())
                object[py::str(key)] = FromJson(member);
            return object;
        }
        case nlohmann::json::value_t::array: {
            py::list list;
            for (const auto& member : value)
                list.append(FromJson(member));
            return list;
        }
        case nlohmann::json::value_t::string:
            return py::str(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::boolean:
            return py::bool_(value.get<bool>());
        // Unsigned and signed integers are read by separate cases because neither C++ type covers
        // both: 18446744073709551615 does not fit a long long, and -1 does not fit an unsigned
        // one.
        case nlohmann::json::value_t::number_unsigned:
            return py::int_(value.get<unsigned long long>());
        case nlohmann::json::value_t::number_integer:
            return py::int_(value.get<long long>());
        case nlohmann::json::value_t::number_float:
            return py::float_(value.get<double>());
        // JSON null arrives here and becomes None.
        default:
            return py::none();
    }
}

// A record value as JSON: texts, integers, booleans and lists of them.
nlohmann::json ToJson(const py::handle& value) {
    // Has to come before the integer test: in Python bool is a subclass of int, so True would
    // otherwise be stored as the number 1.
    if (py::isinstance<py::bool_>(value))
        return value.cast<bool>();
    if (py::isinstance<py::int_>(value)) {
        // As the JSON parser reads them: non-negative numbers are unsigned.
        const long long number = value.cast<long long>();
        // nlohmann::json tags the two kinds differently, so 5 is stored as number_unsigned and -5
        // as number_integer, just as if the record had been parsed from text.
        if (number >= 0)
            return static_cast<unsigned long long>(number);
        return number;
    }
    if (py::isinstance<py::str>(value))
        return value.cast<std::string>();
    if (py::isinstance<py::float_>(value))
        return value.cast<double>();
    // Lists and tuples both become arrays, and their items go through this same function, so
    // nesting is accepted and a bad item deep inside still raises the TypeError below.
    if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
        // Starting from an explicit array keeps an empty list as []; a default-constructed json
        // value would be null.
        nlohmann::json list = nlohmann::json::array();
        for (const auto item : value)
            list.push_back(ToJson(item));
        return list;
    }
    if (value.is_none())
        return nullptr;
    // Reached by bytes, sets and dicts among others; the message names the Python type that was
    // passed.
    throw py::type_error("record values are str, int, bool or lists of them, not " +
                         std::string(py::str(value.get_type().attr("__name__"))));
}

// Keys of a record that are not matched on (where the file is: "host", ...).
using IgnoredKeys = std::vector<std::string>;

// Any iterable of texts will do, but a plain string is itself iterable: "host" would give the four
// keys h, o, s and t, so a single key has to be passed inside a list or tuple.
IgnoredKeys ReadIgnoredKeys(const py::iterable& keys) {
    IgnoredKeys ignored;
    for (const auto key : keys)
        ignored.push_back(key.cast<std::string>());
    return ignored;
}

// A record: a dict keyed like `fcat match --jsonl` lines, or a line of `fcat scan --jsonl
// --facts`, matched on its "facts".
fcat::DescriptionOptions ReadRecord(const py::handle& record, const IgnoredKeys& ignored = {}) {
    // Raises TypeError, which fails a match or a whole batch, while Annotate catches it and
    // reports it for that record alone.
    if (!py::isinstance<py::dict>(record))
        throw py::type_error("a record is a dict keyed like fcat match --jsonl input");
    auto fields = record.cast<py::dict>();
    // Once "facts" is a dict, the keys around it are dropped and `ignored` applies to the inner
    // keys. If "facts" holds something else, it stays an ordinary key of the record.
    if (fields.contains("facts") && py::isinstance<py::dict>(fields["facts"]))
        fields = fields["facts"].cast<py::dict>();
    nlohmann::json object = nlohmann::json::object();
    for (const auto [key, value] : fields) {
        std::string name = key.cast<std::string>();
        // An ignored key is skipped before its value is converted, so it may hold a value that
        // ToJson would refuse, such as a dict.
        if (std::find(ignored.begin(), ignored.end(), name) == ignored.end())
            object[std::move(name)] = ToJson(value);
    }
    // Which keys are known and what values they may take is decided by the CLI's reader, not here.
    return fcat::DescriptionOptions::FromJson(object);
}

// Writes "children" and "parents" only when links are included, so a match result has no such keys
// at all instead of empty lists. Linked categories are given by id, not as nested dicts.
py::dict CategoryDict(const fcat::CategoryView& view, fcat::Links links = fcat::Links::Omit) {
    py::dict category;
    category["id"] = fc::FormatCategoryId(view.id);
    category["name"] = view.name;
    category["description"] = view.description;
    if (links == fcat::Links::Include) {
        py::list children, parents;
        for (const auto& id : view.children)
            children.append(fc::FormatCategoryId(id));
        for (const auto& id : view.parents)
            parents.append(fc::FormatCategoryId(id));
        category["children"] = children;
        category["parents"] = parents;
    }
    return category;
}

// The categories of one record, and with an explanation the weight and deciding rule of
// each (as `fcat explain --json` gives them), keyed by category id.
struct Matches {
    // Holds no Python object, so it can be filled while the GIL is released. The owning pointers
    // keep the categories alive until they are turned into dicts; `decided` stays empty unless an
    // explanation was asked for.
    std::vector<oqa::Ptr<fc::ICategory>> categories;
    std::unordered_map<fc::CategoryId, nlohmann::json> decided;
};

// Each matching call has three stages: read the Python records with the GIL held, match on plain
// C++ data with it released, then build the Python results with it held again. Code added to the
// middle stage must not touch a Python object, not even to copy or drop a reference.
class Categorizer {
public:
    // Creates the session first and then asks it for the matcher. `compile` forces a compilation,
    // while without it a saved state may be restored instead. The GIL is held throughout, so other
    // Python threads wait while a package is compiled.
    Categorizer(std::optional<std::string> package, std::optional<std::string> cache,
                std::optional<std::string> state, std::optional<std::string> module,
                std::vector<std::string> features, bool compile)
        : m_session(std::make_unique<fcat::Session>(
              Options(package, cache, state, module, std::move(features)))),
          m_matcher(m_session->Categorizer(compile ? fcat::CacheUse::Compile
                                                   : fcat::CacheUse::RestoreOrCompile)) {}

    py::list Match(const py::handle& record, bool best, bool explain) {
        const fcat::DescriptionOptions options = ReadRecord(record);
        Matches matches;
        {
            // The block sets the length of the release: the GIL is taken back at its closing
            // brace, also when matching throws, so the result and any Python exception are made
            // with it held.
            py::gil_scoped_release released;
            matches = MatchOne(options, best, explain);
        }
        return MatchesToPython(matches);
    }

    // Every record is read before anything is matched, so a bad one fails the whole batch.
    py::list MatchMany(const py::iterable& records, bool best, const py::iterable& ignore,
                       bool explain) {
        const IgnoredKeys ignored = ReadIgnoredKeys(ignore);
        std::vector<fcat::DescriptionOptions> batch;
        for (const auto record : records)
            batch.push_back(ReadRecord(record, ignored));
        // Sized up front so that results[i] belongs to batch[i] and the answer keeps the order of
        // the records.
        std::vector<Matches> results(batch.size());
        {
            // One release covers the whole batch. An exception from any record leaves the loop and
            // the call, so no partial list is returned; Annotate is the variant that carries on.
            py::gil_scoped_release released;
            for (std::size_t i = 0; i < batch.size(); ++i)
                results[i] = MatchOne(batch[i], best, explain);
        }
        py::list list;
        for (const auto& matches : results)
            list.append(MatchesToPython(matches));
        return list;
    }

    // Each record back as a new dict with its categories under `key`, or its failure under
    // "error", as `fcat match --jsonl` answers line by line.
    py::list Annotate(const py::iterable& records, bool best, const py::iterable& ignore,
                      const std::string& key, bool explain) {
        const IgnoredKeys ignored = ReadIgnoredKeys(ignore);
        // One record on its way through the three stages. `record` is a Python object and is
        // touched only with the GIL held; the matching loop uses just the other three fields.
        // Missing `options` mark a record that could not be read.
        struct Entry {
            py::dict record;
            std::optional<fcat::DescriptionOptions> options;
            Matches matches;
            std::string error;
        };
        std::vector<Entry> batch;
        for (const auto record : records) {
            Entry entry;
            // The try sits inside the loop so that a bad record costs only its own entry. An error
            // raised by the iterable itself, for instance by a generator, is outside it and ends
            // the call.
            try {
                entry.options = ReadRecord(record, ignored);
                // Copies the record as the caller passed it, so a scan line keeps the keys around
                // its "facts". The copy is shallow: adding a key leaves the caller's dict alone,
                // while the values are shared.
                entry.record = py::reinterpret_steal<py::dict>(PyDict_Copy(record.ptr()));
            } catch (const py::error_already_set& e) {
                entry.error = e.what();
            } catch (const std::exception& e) {
                entry.error = e.what();
            }
            // An unreadable record still needs a dict to carry its error: a dict is copied as it
            // is, and anything else is wrapped, so the record 42 comes back as {"record": 42,
            // "error": ...}.
            if (!entry.options)
                entry.record = py::isinstance<py::dict>(record)
                                   ? py::reinterpret_steal<py::dict>(PyDict_Copy(record.ptr()))
                                   : py::dict(py::arg("record") = record);
            batch.push_back(std::move(entry));
        }
        {
            py::gil_scoped_release released;
            for (auto& entry : batch) {
                // Its error was already noted while reading, and there is nothing to match.
                if (!entry.options)
                    continue;
                // Caught for each record, so one file that cannot be described does not stop the
                // others. Only the C++ text is stored here, because the GIL is still released.
                try {
                    entry.matches = MatchOne(*entry.options, best, explain);
                } catch (const std::exception& e) {
                    entry.error = e.what();
                }
            }
        }
        py::list list;
        for (auto& entry : batch) {
            // An empty error text is what marks success. A key of the same name already in the
            // copied record is overwritten, so each answer has either fresh categories or a fresh
            // error.
            if (entry.error.empty())
                entry.record[key.c_str()] = MatchesToPython(entry.matches);
            else
                entry.record["error"] = entry.error;
            list.append(std::move(entry.record));
        }
        return list;
    }

    py::list Categories(const std::optional<std::string>& locale) {
        py::list list;
        // Include is passed twice on purpose: once for building the view and once for writing its
        // links into the dict.
        for (const auto& category : fcat::CollectCategories(m_session->PackageCategories().Get()))
            list.append(CategoryDict(
                fcat::ViewCategory(*category, *m_session, locale, fcat::Links::Include),
                fcat::Links::Include));
        return list;
    }

    // Tells two failures apart: a malformed id raises ValueError, while a well-formed id with no
    // text for that locale gives None.
    py::object Localize(const std::string& id, const std::string& locale) {
        const auto parsed = fc::TryParseCategoryId(id);
        if (!parsed)
            throw py::value_error("not a category id (36 characters): '" + id + "'");
        const auto localized = m_session->Localize(locale, *parsed);
        if (!localized)
            return py::none();
        py::dict entry;
        entry["name"] = fcat::Utf8(localized->first);
        entry["description"] = fcat::Utf8(localized->second);
        return entry;
    }

    // The facts of a file on disk as a record that match() takes back unchanged.
    py::dict FileInfo(const std::string& path) {
        // Declared outside the block so that the facts outlive it: they are gathered without the
        // GIL and turned into a dict with it.
        fc::host::FileFacts facts;
        {
            py::gil_scoped_release released;
            facts = m_session->Describe(path);
        }
        py::dict record;
        // Leaves out a fact that is empty, so the key is missing instead of being matched as an
        // empty text. The two numeric facts below are written even when they are zero.
        const auto text = [&record](const char* key, const std::string& value) {
            if (!value.empty())
                record[key] = value;
        };
        text("name", facts.name);
        text("path", facts.path);
        text("md5", facts.md5);
        text("hash", facts.md5);
        text("sha256", facts.sha256);
        // Stored as a plain number, which ToJson accepts when the record is passed back to
        // match().
        record["file-format"] = static_cast<std::uint32_t>(facts.format);
        text("package-name", facts.packageName);
        text("product", facts.productName);
        text("product-version", facts.productVersion);
        record["signature-flags"] = facts.signatureFlags;
        return record;
    }

    std::string Source() const {
        return m_session->LastCategoriesSource() == fcat::CategoriesSource::Restored ? "restored"
                                                                                     : "compiled";
    }
    std::string PackagePath() const { return m_session->PackagePath().string(); }
    std::string CachePath() const { return m_session->CachePath().string(); }
    std::string StatePath() const { return m_session->StatePath().string(); }
    fcat::Session& GetSession() { return *m_session; }

private:
    // Static because it runs in the initializer list, before any member exists.
    static fcat::GlobalOptions Options(const std::optional<std::string>& package,
                                       const std::optional<std::string>& cache,
                                       const std::optional<std::string>& state,
                                       const std::optional<std::string>& module,
                                       std::vector<std::string> features) {
        fcat::GlobalOptions options;
        // Only None selects the default; an empty text from the caller is passed on as it is. The
        // same holds for `module` below, while for cache and state None and an empty text mean the
        // same.
        options.package = package ? *package : DefaultPackage();
        options.cache = cache.value_or("");
        options.state = state.value_or("");
        options.module = module ? *module : DefaultModule().string();
        options.features = std::move(features);
        return options;
    }

    // Without the GIL. The explanation is the module's own, of the same description.
    Matches MatchOne(const fcat::DescriptionOptions& options, bool best, bool explain) {
        std::optional<fc::host::FileFacts> facts;
        // A record that names a file has it examined on disk here, without the GIL; any other
        // record is matched on its own fields alone and BuildDescription gets a null pointer.
        if (options.file)
            facts = m_session->Describe(*options.file);
        const fc::FileInfo5 info = fcat::BuildDescription(options, facts ? &*facts : nullptr);
        Matches matches{m_matcher.Match(info, {.bestOnly = best}), {}};
        // The explanation is computed from the same `info` as the match, so both judge the same
        // facts. It may cover more categories than the match kept, for instance with `best`; those
        // are never read, as MatchesToPython starts from the matched ones.
        if (explain) {
            for (const auto& category : fcat::Explain(m_matcher.Categorizer(), info, {}).categories)
                matches.decided.emplace(category.id, fcat::ToJson(category));
        }
        return matches;
    }

    // With the GIL. A category's dict is made once per categorizer (categories do not change)
    // and each result gets its own copy; an explained one also gets "weight" and "rule".
    py::list MatchesToPython(const Matches& matches) {
        py::list list;
        for (const auto& category : matches.categories) {
            fc::CategoryId id;
            fcat::CheckModule(category->GetId(&id), "cannot read a category id");
            // Categories are cached by id, not by pointer, so a category met again in a later
            // record finds its dict even through another object.
            auto found = m_categoryDicts.find(id);
            // On the first sight of a category its view is built without a locale and kept for the
            // life of the categorizer, so later matches pay only for a dict copy.
            if (found == m_categoryDicts.end())
                found = m_categoryDicts
                            .emplace(id, CategoryDict(fcat::ViewCategory(*category, *m_session,
                                                                         std::nullopt)))
                            .first;
            // The copy keeps a caller's changes, and the "weight" and "rule" added below, out of
            // the cached dict. A shallow one is enough because the cached values are immutable
            // Python strings.
            auto result = py::reinterpret_steal<py::dict>(PyDict_Copy(found->second.ptr()));
            // Finds nothing when no explanation was asked for, and the dict then has neither key.
            if (const auto decided = matches.decided.find(id); decided != matches.decided.end()) {
                result["weight"] = FromJson(decided->second.at("weight"));
                result["rule"] = FromJson(decided->second.at("rule"));
            }
            list.append(std::move(result));
        }
        return list;
    }

    // Must stay declared before m_matcher: members are initialized in this order, and the matcher
    // is made from the session. Destruction runs the other way, so the matcher goes first.
    std::unique_ptr<fcat::Session> m_session;
    fcat::Matcher m_matcher;
    std::unordered_map<fc::CategoryId, py::dict> m_categoryDicts;  // guarded by the GIL
};

// The result code a CLI failure names ("...: 0x80010102 (File not found)"), else
// "Unspecified error".
oqa::result_t CodeInMessage(const std::string& message) {
    // Static, so the pattern is compiled once. It wants exactly eight hex digits followed by a
    // space and an opening bracket, which keeps other hex numbers in a message from being taken
    // for a code.
    static const std::regex code(R"(0x([0-9a-fA-F]{8}) \()");
    oqa::result_t found = oqa::eUnspecified;
    // Keeps going to the last match, so in "0x80000040 (Unexpected): 0x80010102 (File not found)"
    // the second code wins. The eight digits always fit in 32 bits, so the cast keeps every bit
    // and restores the negative value.
    for (auto it = std::sregex_iterator(message.begin(), message.end(), code);
         it != std::sregex_iterator(); ++it)
        found = static_cast<oqa::result_t>(std::stoul((*it)[1].str(), nullptr, 16));
    return found;
}

}  // namespace

// The name has to match the extension's file name, because Python looks for the init function
// derived from it on import.
PYBIND11_MODULE(_fcat, m) {
    m.doc() = "The fcat file categorizer: bindings of the module through the reference host.";
    m.attr("__version__") = FCAT_VERSION;

    // Static because the translator below must be a lambda without captures, and it can reach the
    // exception type only through static storage.
    static py::exception<fcat::Failure> error(m, "Error");
    // fcat.Error carries .code (the module's result code, an unsigned int) and .message.
    py::register_exception_translator([](std::exception_ptr failure) {
        // Calls the Python class to make an instance, adds the two attributes and sets it as the
        // current error. The unsigned cast makes code 0x80010102 read as 2147549442 in Python
        // instead of a negative number.
        const auto raise = [](const std::string& message, oqa::result_t code) {
            py::object instance = py::handle(error.ptr())(message);
            instance.attr("code") = static_cast<std::uint32_t>(code);
            instance.attr("message") = message;
            PyErr_SetObject(error.ptr(), instance.ptr());
        };
        // Rethrowing is how the stored exception regains its type for the catch clauses. A type
        // that none of them names leaves this function, and pybind11 offers it to the next
        // translator; that is how a value_error still becomes ValueError.
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const fcat::Failure& e) {
            // A Failure is reported with the code found in its text, whereas the exception below
            // carries its result itself.
            raise(e.what(), CodeInMessage(e.what()));
        } catch (const oqa::ResultCodeException& e) {
            raise(e.what(), e.Result().value_or(oqa::eUnspecified));
        } catch (const std::filesystem::filesystem_error& e) {
            // Calling OSError with number, text and file name lets Python choose the subclass:
            // error number 2 gives FileNotFoundError, so callers can catch the usual types.
            const py::object exception = py::reinterpret_steal<py::object>(
                PyObject_CallFunction(PyExc_OSError, "iss", e.code().value(),
                                      e.code().message().c_str(), e.path1().c_str()));
            PyErr_SetObject(PyExc_OSError, exception.ptr());
        }
    });

    // The types given to py::init follow the constructor's parameters, and the py::arg names pair
    // with them by position, so the three lists have to change together. None reaches the
    // constructor as an empty optional through the casters of pybind11/stl.h. Options are
    // keyword-only, which leaves room to add more without breaking callers.
    py::class_<Categorizer>(m, "Categorizer",
                            "A categorizer over a package: restored from the state saved beside "
                            "the cache file when it is current, else compiled (and saved).")
        .def(py::init<std::optional<std::string>, std::optional<std::string>,
                      std::optional<std::string>, std::optional<std::string>,
                      std::vector<std::string>, bool>(),
             py::kw_only(), py::arg("package") = py::none(), py::arg("cache") = py::none(),
             py::arg("state") = py::none(), py::arg("module") = py::none(),
             py::arg("features") = std::vector<std::string>{}, py::arg("compile") = false)
        .def("match", &Categorizer::Match, py::arg("record"), py::kw_only(),
             py::arg("best") = false, py::arg("explain") = false,
             "The categories of a record, best first: dicts with id, name and description. "
             "With explain=True each also carries \"weight\" (the category's weight for the "
             "record) and \"rule\", the rule that gave it: {\"index\", \"weight\", "
             "\"exclusion\", \"holds\", \"tests\": [{\"path\", \"field\", \"operation\", "
             "\"value\", \"record\", \"holds\", \"negated\"}]}, as fcat explain --json "
             "gives it.")
        .def("match_many", &Categorizer::MatchMany, py::arg("records"), py::kw_only(),
             py::arg("best") = false, py::arg("ignore") = py::tuple(), py::arg("explain") = false,
             "match() for each record, as one list per record; keys in `ignore` are not "
             "matched on. explain as for match().")
        .def("annotate", &Categorizer::Annotate, py::arg("records"), py::kw_only(),
             py::arg("best") = false, py::arg("ignore") = py::tuple(),
             py::arg("key") = "categories", py::arg("explain") = false,
             "Each record as a new dict with its categories under `key`, or the reason it "
             "could not be matched under \"error\". explain as for match().")
        .def("categories", &Categorizer::Categories, py::kw_only(), py::arg("locale") = py::none(),
             "Every category of the package, with children and parents, in package order.")
        .def("localize", &Categorizer::Localize, py::arg("id"), py::arg("locale"),
             "The localized name and description of a category, or None.")
        .def("fileinfo", &Categorizer::FileInfo, py::arg("path"),
             "The description of a file on disk, as a record match() takes.")
        .def_property_readonly("source", &Categorizer::Source,
                               "'restored' or 'compiled': how the categories were had")
        .def_property_readonly("package", &Categorizer::PackagePath)
        .def_property_readonly("cache", &Categorizer::CachePath)
        .def_property_readonly("state", &Categorizer::StatePath);
}
