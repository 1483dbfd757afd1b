#pragma once
// Matching through any of the five categorizer interfaces. Thread-safe: one Matcher may
// serve many threads, as the categorizer does.

#include <vector>

#include "fc/fc.h"

namespace fcat {

// Which categories Match hands out, and through which interface.
struct MatchRequest {
    bool bestOnly = false;  // only the best one (MatchBestCategory)
    int version = 5;        // IFileCategorizer<version>, 1..5
};

class Matcher {
public:
    explicit Matcher(oqa::Ptr<fc::IFileCategorizer5> categorizer);

    // The matching categories in the module's order, through the request's interface with
    // the description cut down to its FileInfo<version>. Throws Failure on a module error.
    std::vector<oqa::Ptr<fc::ICategory>> Match(const fc::FileInfo5& file,
                                               const MatchRequest& request = {}) const;

    fc::IFileCategorizer5& Categorizer() const noexcept { return *m_v5; }

private:
    oqa::Ptr<fc::IFileCategorizer5> m_v5;
    oqa::Ptr<fc::IFileCategorizer> m_v1;
    oqa::Ptr<fc::IFileCategorizer2> m_v2;
    oqa::Ptr<fc::IFileCategorizer3> m_v3;
    oqa::Ptr<fc::IFileCategorizer4> m_v4;
};

}  // namespace fcat
