#pragma once
// Pieces of the statements the schema services build from their callers' names and values.

#include <string>

namespace vt::schema {

// A name written bare when it is a plain identifier (letters of any script, digits and "_", not starting
// with a digit, not a reserved word), otherwise in brackets with "]" doubled.
std::string NameForSql(const std::string& name);

// The text when it is a number: optional sign, digits, optional fraction, optional exponent (blanks
// around it dropped); otherwise `fallback`.
std::string NumberOr(const std::string& text, const std::string& fallback);
// The same for a whole number that fits a 32-bit integer.
std::string IntegerOr(const std::string& text, const std::string& fallback);

}  // namespace vt::schema
