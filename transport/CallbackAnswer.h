// The answer of a listener callback is a code: a JSON integer, or a JSON
// string holding one in decimal (an optional minus, blanks around it
// allowed), within 32 bits. Server methods and the local runner read it here.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// The code the answer carries. Anything else (another JSON type, an empty
// or non-numeric string, a number beyond 32 bits) is junk: false, with a
// text naming the answer in error.
bool ReadCallbackAnswer(const nlohmann::json& answer, int32_t* code, std::string* error);
