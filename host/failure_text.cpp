/*
 * Appends the formatted result code to a message after a colon.
 */
#include "host/failure_text.h"

#include "framework/trace.h"

namespace fc::host {

std::string WithResult(std::string message, oqa::result_t code) {
    return std::move(message) + ": " + oqa::FormatResult(code);
}

}  // namespace fc::host
