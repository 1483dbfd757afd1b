/*
 * Builds a match description from the options, with a null facts pointer when no file is given.
 */
#include "fcat/match_description.h"

namespace fcat {

fc::FileInfo5 DescribeForMatch(Session& session, const DescriptionOptions& description) {
    std::optional<fc::host::FileFacts> facts;
    if (description.file)
        facts = session.Describe(*description.file);
    return BuildDescription(description, facts ? &*facts : nullptr);
}

}  // namespace fcat
