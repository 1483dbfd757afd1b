#pragma once
// Checks for command-line options that read a number: a value that does not read is
// refused with the form expected, instead of being taken as something else.

#include <cstdint>
#include <initializer_list>
#include <string>

#include <CLI/CLI.hpp>

namespace fcat {

// Decimal digits only, from `low` to `high`: "'x' is not a whole number from 1 to 5".
CLI::Validator WholeNumberIn(std::uint64_t low, std::uint64_t high);

// One of `values`, each explained: "'x' is not one of 300 (failures), 500 (...)".
CLI::Validator OneOf(std::initializer_list<std::pair<int, const char*>> values);

}  // namespace fcat
