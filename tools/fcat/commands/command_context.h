#pragma once
// What every command shares: the global options, the session (made on first use, after
// the command line is parsed) and the exit status.

#include <memory>

#include <CLI/CLI.hpp>

#include "fcat/session.h"

namespace fcat {

// Exit statuses of every command.
inline constexpr int kExitSuccess = 0;  // for match: at least one category
inline constexpr int kExitNoMatch = 1;
inline constexpr int kExitError = 2;

class CommandContext {
public:
    GlobalOptions options;
    int exitCode = kExitSuccess;

    Session& GetSession() {
        if (!m_session)
            m_session = std::make_unique<Session>(options);
        return *m_session;
    }
    bool HasSession() const noexcept { return m_session != nullptr; }

private:
    std::unique_ptr<Session> m_session;
};

void AddCompileCommand(CLI::App& app, CommandContext& context);
void AddMatchCommand(CLI::App& app, CommandContext& context);
void AddScanCommand(CLI::App& app, CommandContext& context);
void AddFileInfoCommand(CLI::App& app, CommandContext& context);
void AddCategoriesCommand(CLI::App& app, CommandContext& context);
void AddLocalizeCommand(CLI::App& app, CommandContext& context);
void AddLocalesCommand(CLI::App& app, CommandContext& context);
void AddLintCommand(CLI::App& app, CommandContext& context);
void AddPackCommands(CLI::App& app, CommandContext& context);
void AddPolicyCommands(CLI::App& app, CommandContext& context);
void AddAgentCommands(CLI::App& app, CommandContext& context);

}  // namespace fcat
