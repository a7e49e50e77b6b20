#pragma once

// The input of the admin tool's "put": TAG=VALUE lines, one property a line.
// A tag is 0x and 8 hex digits, or {GUID}:0xLID:TYPE or {GUID}:NAME:TYPE for
// a named property; a value is written as "dump" prints it. Kept apart from
// the tool so that the parser can be driven on its own.

#include "core.h"

#include <deque>
#include <functional>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lmapi {

struct PutInputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The data the parsed values point into. Deques: a value's pointers must
// stay valid while later values are added.
struct ValueStore {
    std::deque<std::string> bytes;
    std::deque<std::u16string> wide;
    std::deque<std::vector<char*>> ptrA;
    std::deque<std::vector<char16_t*>> ptrW;
    std::deque<std::vector<SBinary>> bins;
    std::deque<std::vector<char>> raw;
    std::deque<GUID> guids;
};

struct PutInput {
    std::vector<SPropValue> values;
    ValueStore keep;
};

// Gives the tag of a named property (its type does not matter), registering
// it when needed; text is the tag as written, for messages.
using NamedTagResolver = std::function<ULONG(MAPINAMEID& name, const std::string& text)>;

// Reads every line of in into out. Throws PutInputError for input it cannot
// take.
void ParsePutInput(std::istream& in, const NamedTagResolver& resolve, PutInput& out);

std::string FromHex(const std::string& hex);
uint64_t ParseIsoTime(const std::string& s);
std::string TypeToName(ULONG type);

} // namespace lmapi
