/*
 * Turns one run of the program into a shell command and reads back what it left behind. Run writes
 * the input to a file in the cache directory, redirects the three standard streams to files there,
 * and returns the exit code with both outputs. The other functions quote shell words and write,
 * read or locate the files that tests use.
 */
#include "cli/fcat_runner.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fc::testing {

// Nothing can be escaped inside single quotes, so a quote closes the word, adds \' and reopens it:
// it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& argument) {
    std::string quoted = "'";
    for (const char c : argument)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

FcatRunner::FcatRunner(std::filesystem::path cacheHome) : m_cacheHome(std::move(cacheHome)) {}

RunResult FcatRunner::Run(const std::vector<std::string>& arguments,
                          const std::string& input) const {
    const std::filesystem::path in = m_cacheHome / "stdin", out = m_cacheHome / "stdout",
                                err = m_cacheHome / "stderr";
    std::filesystem::create_directories(m_cacheHome);
    WriteFile(in, input);
    // The wrapper stays unquoted so that the shell splits it into words. XDG_CACHE_HOME follows
    // m_environment and so wins over a value set there.
    std::string command = m_environment + "XDG_CACHE_HOME=" + ShellQuote(m_cacheHome.string()) +
                          " " + m_wrapper + " " + ShellQuote(FCAT_CLI_PATH);
    for (const std::string& argument : arguments)
        command += " " + ShellQuote(argument);
    command += " <" + ShellQuote(in.string()) + " >" + ShellQuote(out.string()) + " 2>" +
               ShellQuote(err.string());
    const int status = std::system(command.c_str());
    // -1 stands for a shell that did not exit normally.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

void FcatRunner::SetEnvironment(const std::string& name, const std::string& value) {
    m_environment += name + "=" + ShellQuote(value) + " ";
}

std::filesystem::path ExamplePackage() {
    return std::filesystem::path(FCAT_SOURCE_DIR) / "examples/packages/linux/index.xml";
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    // The temporary stream closes with this statement, so the content is written out before the
    // caller goes on.
    std::ofstream(path, std::ios::binary) << content;
}

std::filesystem::path WriteOneFilePackage(const std::filesystem::path& dir,
                                          const std::string& categoriesXml,
                                          const std::string& indexLines) {
    std::filesystem::create_directories(dir);
    WriteFile(dir / "index.xml",
              "<Package>\n"
              "  <Description PackageVersion=\"2025-01-02T03:04:05Z\"/>\n" +
                  indexLines + "  <Link file=\"cats.xml\"/>\n</Package>");
    WriteFile(dir / "cats.xml", categoriesXml);
    return dir / "index.xml";
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace fc::testing
