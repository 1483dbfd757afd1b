/*
 * Builds CLI11 validators that check an option's text before it is converted. Each returns an
 * empty string to accept the value, or a message that names the refused text and the accepted
 * form.
 */
#include "fcat/option_values.h"

#include <algorithm>
#include <vector>

namespace fcat {
namespace {

// Signs, blanks, suffixes and the empty string all fail here, so "-1" and "4k" are refused and
// std::stoull below sees digits only.
bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

CLI::Validator WholeNumberIn(std::uint64_t low, std::uint64_t high) {
    const std::string form =
        "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    // The limits and the text are captured by value because the validator is used after this
    // function has returned.
    return CLI::Validator(
        [low, high, form](std::string& text) -> std::string {
            // 19 digits always fit 64 bits; every limit here is far below.
            if (!AllDigits(text) || text.size() > 19 || std::stoull(text) < low ||
                std::stoull(text) > high)
                return "'" + text + "' is not " + form;
            return {};
        },
        "NUMBER");
}

CLI::Validator OneOf(std::initializer_list<std::pair<int, const char*>> values) {
    // Copied out of the initializer list, whose array does not live as long as the validator.
    std::vector<std::pair<int, std::string>> choices;
    std::string form;
    for (const auto& [value, meaning] : values) {
        choices.emplace_back(value, std::to_string(value));
        form += (form.empty() ? "" : ", ") + std::to_string(value) + " (" + meaning + ")";
    }
    return CLI::Validator(
        [choices, form](std::string& text) -> std::string {
            // Compares text, not numbers: "0300" is refused where "300" is accepted.
            for (const auto& choice : choices)
                if (text == choice.second)
                    return {};
            return "'" + text + "' is not one of " + form;
        },
        "LEVEL");
}

}  // namespace fcat
