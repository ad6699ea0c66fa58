// JSON text in the ASCII form the wire uses inside rows and callback answers:
// no blanks, every character outside 32..126 as \uXXXX (upper-case hex;
// surrogate pairs beyond the BMP), short escapes for \b \t \n \f \r, and the
// slash written as \/.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

std::string ToAsciiJson(const nlohmann::json& value);
