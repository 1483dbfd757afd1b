// fcat agent: ask a running fcatd through its control socket.

#include <filesystem>
#include <iostream>

#include "fcat/commands/command_context.h"
#include "fcat/failure.h"
#include "fcat/table.h"
#include "fcatd/control_socket.h"

namespace fcat {
namespace {

constexpr const char* kDefaultSocket = "/run/fcatd.sock";

// Sends one request, with the timeout handed on to the socket call. Two kinds of trouble leave
// here as Failure: an exception from that call, and an answer that fcatd itself marks with an
// "error" key. A caller that gets a value back can therefore go straight to the fields of the
// answer.
nlohmann::json Ask(const std::string& socket, const nlohmann::json& request,
                   std::chrono::milliseconds timeout) {
    nlohmann::json answer;
    try {
        answer = fcatd::ControlRequest(socket, request, timeout);
    } catch (const std::exception& e) {
        throw Failure(e.what());
    }
    if (answer.contains("error"))
        throw Failure("fcatd: " + answer["error"].get<std::string>());
    return answer;
}

// Strings come out bare and other values as JSON, so "audit" prints as audit, 12 as 12 and null as
// null; dump() on a string would add quotes.
std::string Text(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

void PrintStatus(const nlohmann::json& status) {
    for (const char* key : {"pid", "uptime_s", "policy", "mode", "default", "fail", "package",
                            "cache", "categories", "rules", "watch", "cached_decisions"})
        std::cout << key << ": " << Text(status[key]) << '\n';
    // The reference is const, so looking up a key cannot add it to the answer; the names listed
    // below must be ones that fcatd sends.
    const nlohmann::json& counters = status["counters"];
    std::cout << '\n';
    Table table({"COUNTER", "VALUE"});
    for (const char* key :
         {"events", "allowed", "denied", "audit_denied", "own_accesses", "not_library",
          "cache_hits", "cache_misses", "reloads", "failed_reloads"})
        table.AddRow({key, Text(counters[key])});
    // The two nested objects are flattened into the same table with a prefix. Their keys come from
    // the answer, so a new one appears without a change here.
    for (const auto& [key, value] : counters["fail_decisions"].items())
        table.AddRow({"fail_decisions." + key, Text(value)});
    for (const auto& [key, value] : counters["latency_us"].items())
        table.AddRow({"latency_us." + key, Text(value)});
    table.Print(std::cout);
}

void PrintDecision(const nlohmann::json& decision) {
    std::cout << decision["path"].get<std::string>() << ": " << Text(decision["decision"]);
    // A null rule means that the policy's default decided, so there is no number or line to print.
    if (decision["rule"].is_null())
        std::cout << " (the default)";
    else
        std::cout << " (rule " << decision["rule"]["number"] << ", line "
                  << decision["rule"]["line"] << ")";
    if (decision["mode"] == "audit")
        std::cout << "; audit mode: the file is allowed";
    std::cout << '\n';
    for (const auto& category : decision["categories"])
        std::cout << "  " << category["id"].get<std::string>() << "  "
                  << category["name"].get<std::string>() << '\n';
}

}  // namespace

void AddAgentCommands(CLI::App& app, CommandContext& context) {
    CLI::App* agent = app.add_subcommand("agent", "Ask a running fcatd (as root).");
    agent->require_subcommand(1);
    // Shared ownership, because the parser writes this string and the callbacks read it after this
    // function has returned. Each callback's copy of the pointer keeps it alive; context is
    // captured by reference and has to outlive the app's parsing.
    auto socket = std::make_shared<std::string>(kDefaultSocket);
    agent->add_option("--socket", *socket, "fcatd's control socket")->capture_default_str();

    agent->add_subcommand("status", "Counters, latency percentiles and the running policy.")
        ->callback([&context, socket] {
            const auto status =
                Ask(*socket, {{"command", "status"}}, std::chrono::milliseconds(5000));
            if (context.options.json)
                std::cout << status.dump(2) << '\n';
            else
                PrintStatus(status);
        });

    auto path = std::make_shared<std::string>();
    CLI::App* decide = agent->add_subcommand(
        "decide", "What fcatd would decide about a file, and why, without running it.");
    decide->add_option("PATH", *path, "The file")->required();
    decide->callback([&context, socket, path] {
        // Made absolute here, because fcatd would resolve a relative path against its own working
        // directory: "a.out" typed in /tmp is sent as /tmp/a.out.
        const std::string absolute = std::filesystem::absolute(*path).string();
        const auto decision = Ask(*socket, {{"command", "decide"}, {"path", absolute}},
                                  std::chrono::milliseconds(60'000));
        if (context.options.json)
            std::cout << decision.dump(2) << '\n';
        else
            PrintDecision(decision);
    });

    agent->add_subcommand("reload", "Load the policy and package again; a bad one is refused.")
        ->callback([&context, socket] {
            // A reload may have to compile the package, so it gets 300'000 ms, five minutes, where
            // status gets five seconds.
            const auto answer =
                Ask(*socket, {{"command", "reload"}}, std::chrono::milliseconds(300'000));
            if (context.options.json)
                std::cout << answer.dump(2) << '\n';
            else
                std::cout << "reloaded " << Text(answer["policy"]) << " ("
                          << (answer["restored"].get<bool>() ? "restored from " : "compiled into ")
                          << Text(answer["cache"]) << ")\n";
        });
}

}  // namespace fcat
