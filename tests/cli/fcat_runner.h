#pragma once
// Runs the built fcat program the way a person or a script does and captures what it
// says. Every run gets its own cache directory unless the test shares one.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fc::testing {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    nlohmann::json Json() const { return nlohmann::json::parse(out); }
};

class FcatRunner {
public:
    // Caches and states go under `cacheHome` (XDG_CACHE_HOME of the runs).
    explicit FcatRunner(std::filesystem::path cacheHome);
    RunResult Run(const std::vector<std::string>& arguments, const std::string& input = {}) const;
    // Sets a variable in the environment of every later run.
    void SetEnvironment(const std::string& name, const std::string& value);
    // Shell words that every later run starts the program through, which gets the
    // program and its arguments appended ("unshare -rm sh -c '...; exec \"$0\" \"$@\"'").
    void SetWrapper(std::string wrapper) { m_wrapper = std::move(wrapper); }

private:
    std::filesystem::path m_cacheHome;
    std::string m_environment;  // "NAME='value' " for each variable set
    std::string m_wrapper;
};

std::filesystem::path ExamplePackage();
// `argument` as one word of sh, in single quotes.
std::string ShellQuote(const std::string& argument);
void WriteFile(const std::filesystem::path& path, const std::string& content);
// A package of one category file in `dir` (created): index.xml, of release date
// 2025-01-02T03:04:05Z with `indexLines` after its description, links cats.xml, which holds
// `categoriesXml`. Gives the index file's path.
std::filesystem::path WriteOneFilePackage(const std::filesystem::path& dir,
                                          const std::string& categoriesXml,
                                          const std::string& indexLines = {});
std::string ReadFile(const std::filesystem::path& path);

}  // namespace fc::testing
