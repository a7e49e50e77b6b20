/*
 * Parses the text given to "put", where each TAG=VALUE line becomes one SPropValue appended to
 * PutInput::values. Every string, byte array, pointer array and GUID that a value points at is
 * kept in the ValueStore deques. ParsePutInput splits each line, ParseTag turns the left side into
 * a tag (asking the resolver for named properties), and ParseValue either hands a single value to
 * ParseScalar or builds a multi-valued array item by item. Rejected input ends in a PutInputError.
 * The SPropValues are usable only while the same PutInput's keep store lives.
 */
#include "putinput.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace lmapi {

using Failure = PutInputError;

namespace {

// Pairs each type the parser knows with its spelling; NameToType and TypeToName search it
// linearly, one in each direction.
struct TypeName {
    ULONG type;
    const char* name;
};
const TypeName TypeNames[] = {{PT_I2, "PT_I2"},
                              {PT_LONG, "PT_LONG"},
                              {PT_R4, "PT_R4"},
                              {PT_DOUBLE, "PT_DOUBLE"},
                              {PT_CURRENCY, "PT_CURRENCY"},
                              {PT_APPTIME, "PT_APPTIME"},
                              {PT_ERROR, "PT_ERROR"},
                              {PT_BOOLEAN, "PT_BOOLEAN"},
                              {PT_I8, "PT_I8"},
                              {PT_STRING8, "PT_STRING8"},
                              {PT_UNICODE, "PT_UNICODE"},
                              {PT_SYSTIME, "PT_SYSTIME"},
                              {PT_CLSID, "PT_CLSID"},
                              {PT_BINARY, "PT_BINARY"},
                              {PT_MV_I2, "PT_MV_I2"},
                              {PT_MV_LONG, "PT_MV_LONG"},
                              {PT_MV_R4, "PT_MV_R4"},
                              {PT_MV_DOUBLE, "PT_MV_DOUBLE"},
                              {PT_MV_CURRENCY, "PT_MV_CURRENCY"},
                              {PT_MV_APPTIME, "PT_MV_APPTIME"},
                              {PT_MV_CLSID, "PT_MV_CLSID"},
                              {PT_MV_I8, "PT_MV_I8"},
                              {PT_MV_SYSTIME, "PT_MV_SYSTIME"},
                              {PT_MV_STRING8, "PT_MV_STRING8"},
                              {PT_MV_UNICODE, "PT_MV_UNICODE"},
                              {PT_MV_BINARY, "PT_MV_BINARY"}};

// The match is exact and case-sensitive, so a type missing from the table, such as "PT_OBJECT" or
// "pt_long", throws.
ULONG NameToType(const std::string& name) {
    for (auto& t : TypeNames)
        if (name == t.name) return t.type;
    throw Failure("unknown property type: " + name);
}

// Splits at unescaped ';' (multi) and resolves the escapes.
std::vector<std::string> UnescapeText(const std::string& s, bool multi) {
    // Starts with one empty item, so empty text gives one empty string, and "a;;b" with multi
    // gives three items, the middle one empty.
    std::vector<std::string> out(1);
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // A lone backslash at the very end has no character to escape, so it falls to the last
        // branch and is kept as a backslash.
        if (c == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            // Any escaped character other than r, n and t is taken as it stands; this is how a ';'
            // or a '\' gets into an item.
            out.back() += n == 'r' ? '\r' : n == 'n' ? '\n' : n == 't' ? '\t' : n;
        } else if (c == ';' && multi) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

GUID ParseGuid(const std::string& s) {
    GUID g{};
    unsigned d1, d2, d3, b[8];
    // All 11 fields must convert, inside braces and with the dashes where shown, or the text is
    // refused.
    if (std::sscanf(s.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2],
                    &b[3], &b[4], &b[5], &b[6], &b[7]) != 11)
        throw Failure("not a GUID: " + s);
    g.Data1 = d1;
    g.Data2 = uint16_t(d2);
    g.Data3 = uint16_t(d3);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = uint8_t(b[i]);
    return g;
}

ULONG ParseTag(const NamedTagResolver& resolve, const std::string& text) {
    if (!text.empty() && text[0] == '{') {
        size_t close = text.find('}');
        // The last colon ends the name, so a name may hold colons: "{…}:a:b:PT_LONG" gives the
        // name "a:b".
        size_t last = text.rfind(':');
        // Requires a ':' right after '}' and a further colon after it, so a missing name part or
        // type part is refused.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':' ||
            last <= close + 1)
            throw Failure("not a named property tag: " + text);
        GUID guid = ParseGuid(text.substr(0, close + 1));
        std::string name = text.substr(close + 2, last - close - 2);
        ULONG type = NameToType(text.substr(last + 1));
        MAPINAMEID nameId{};
        // guid and wname are locals whose addresses go into nameId; they stay alive until resolve
        // has returned.
        nameId.lpguid = &guid;
        std::u16string wname;
        // "0x" followed by at least one more character is a numeric id: "0x8501" gives lID 0x8501.
        // A bare "0x" is taken as a string name.
        if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
            nameId.ulKind = MNID_ID;
            nameId.Kind.lID = LONG(std::stoul(name.substr(2), nullptr, 16));
        } else {
            wname = Utf8ToUtf16(name);
            nameId.ulKind = MNID_STRING;
            nameId.Kind.lpwstrName = wname.data();
        }
        const ULONG tag = resolve(nameId, text);
        if (PROP_TYPE(tag) == PT_ERROR) throw Failure("the named property cannot be registered: " + text);
        // The resolver's type is dropped and the written type is put in its place.
        return CHANGE_PROP_TYPE(tag, type);
    }
    // A plain tag must be exactly 10 characters, for example 0x0037001F.
    if (text.size() != 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        throw Failure("not a property tag (0x followed by 8 hex digits): " + text);
    return ULONG(std::stoul(text.substr(2), nullptr, 16));
}

// Numbers are stored directly in v. Strings, binaries and GUIDs are appended to keep, and v points
// at the stored copy.
void ParseScalar(ULONG type, const std::string& text, _PV& v, ValueStore& keep) {
    try {
        switch (type) {
        case PT_I2:
            v.i = short(std::stol(text));
            return;
        case PT_LONG:
            v.l = LONG(std::stol(text));
            return;
        case PT_BOOLEAN:
            // A typing slip must not quietly become false.
            if (text != "1" && text != "0" && text != "true" && text != "false")
                throw Failure("not a Boolean (1, 0, true or false): " + text);
            v.b = text == "1" || text == "true";
            return;
        case PT_R4:
            v.flt = std::stof(text);
            return;
        case PT_DOUBLE:
        case PT_APPTIME:
            v.dbl = std::stod(text);
            return;
        case PT_CURRENCY:
        case PT_I8:
            v.li.QuadPart = std::stoll(text);
            return;
        case PT_SYSTIME: {
            uint64_t ft = ParseIsoTime(text);
            v.ft.dwLowDateTime = DWORD(ft & 0xFFFFFFFF);
            v.ft.dwHighDateTime = DWORD(ft >> 32);
            return;
        }
        case PT_ERROR:
            // Base 0 lets the error code be written in decimal or as 0x hex.
            v.err = SCODE(std::stoul(text, nullptr, 0));
            return;
        case PT_CLSID:
            keep.guids.push_back(ParseGuid(text));
            v.lpguid = &keep.guids.back();
            return;
        case PT_STRING8:
            // With multi false, UnescapeText returns a single item, so [0] holds the whole
            // unescaped value.
            keep.bytes.push_back(Utf8ToCp1252(UnescapeText(text, false)[0]));
            v.lpszA = keep.bytes.back().data();
            return;
        case PT_UNICODE:
            keep.wide.push_back(Utf8ToUtf16(UnescapeText(text, false)[0]));
            v.lpszW = keep.wide.back().data();
            return;
        case PT_BINARY:
            keep.bytes.push_back(FromHex(text));
            v.bin.cb = ULONG(keep.bytes.back().size());
            v.bin.lpb = reinterpret_cast<LPBYTE>(keep.bytes.back().data());
            return;
        }
    } catch (const Failure&) {
        throw;
    } catch (const std::exception&) {
        throw Failure("not a valid value: " + text);
    }
    // Reached by any type that no case returns for, for example PT_OBJECT.
    throw Failure("values of type " + TypeToName(type) + " cannot be written");
}

void ParseValue(ULONG tag, const std::string& text, SPropValue& out, ValueStore& keep) {
    // Zeroing the whole value first means a later throw never leaves stray bytes in the caller's
    // SPropValue.
    std::memset(&out, 0, sizeof(out));
    out.ulPropTag = tag;
    ULONG type = PROP_TYPE(tag);
    if (!(type & MV_FLAG)) {
        ParseScalar(type, text, out.Value, keep);
        return;
    }
    ULONG base = type & ~MV_FLAG;
    std::vector<std::string> items;
    // Empty text gives zero items and cValues 0, not one empty item.
    if (!text.empty()) {
        if (base == PT_UNICODE || base == PT_STRING8) {
            items = UnescapeText(text, true);
        } else {
            // Values that are not strings have no escapes, so they are split at every ';'.
            size_t start = 0;
            while (true) {
                size_t semi = text.find(';', start);
                items.push_back(
                    text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
                if (semi == std::string::npos) break;
                start = semi + 1;
            }
        }
    }
    ULONG n = ULONG(items.size());
    out.Value.MVl.cValues = n;
    if (base == PT_UNICODE) {
        keep.ptrW.emplace_back();
        for (auto& s : items) {
            keep.wide.push_back(Utf8ToUtf16(s));
        }
        for (ULONG i = 0; i < n; ++i)
            keep.ptrW.back().push_back(keep.wide[keep.wide.size() - n + i].data());
        out.Value.MVszW.lppszW = keep.ptrW.back().data();
    } else if (base == PT_STRING8) {
        keep.ptrA.emplace_back();
        for (auto& s : items)
            keep.bytes.push_back(Utf8ToCp1252(s));
        for (ULONG i = 0; i < n; ++i)
            keep.ptrA.back().push_back(keep.bytes[keep.bytes.size() - n + i].data());
        out.Value.MVszA.lppszA = keep.ptrA.back().data();
    } else if (base == PT_BINARY) {
        keep.bins.emplace_back();
        for (auto& s : items)
            keep.bytes.push_back(FromHex(s));
        for (ULONG i = 0; i < n; ++i) {
            auto& b = keep.bytes[keep.bytes.size() - n + i];
            keep.bins.back().push_back(SBinary{ULONG(b.size()), reinterpret_cast<LPBYTE>(b.data())});
        }
        out.Value.MVbin.lpbin = keep.bins.back().data();
    } else {
        // The array's stride must be the one the store reads back: a float
        // is 4 bytes and a GUID 16, not the 8 of a value slot. Booleans and
        // errors have no multi-valued form.
        const size_t size = FixedSize(base);
        if (!size || base == PT_BOOLEAN || base == PT_ERROR)
            throw Failure("values of type " + TypeToName(type) + " cannot be written");
        // max(n, 1) keeps the buffer non-empty, so data() is a real pointer even when there are no
        // items.
        keep.raw.emplace_back(size * std::max<ULONG>(n, 1));
        for (ULONG i = 0; i < n; ++i) {
            _PV e{};
            ParseScalar(base, items[i], e, keep);
            // For a CLSID, e holds only a pointer, so its 16 bytes are copied from keep.guids;
            // every other type is copied from the start of the union. For example, PT_MV_R4 "1;2"
            // fills an 8-byte buffer with floats at offsets 0 and 4.
            const void* from = base == PT_CLSID ? static_cast<const void*>(e.lpguid) : &e;
            std::memcpy(keep.raw.back().data() + i * size, from, size);
        }
        // All the multi-valued arrays share one pointer slot in the union, so lpl serves for every
        // fixed-size type.
        out.Value.MVl.lpl = reinterpret_cast<LONG*>(keep.raw.back().data());
    }
}

} // namespace

std::string TypeToName(ULONG type) {
    for (auto& t : TypeNames)
        if (t.type == type) return t.name;
    char buf[16];
    // Unknown types are spelt as four hex digits, e.g. PT_OBJECT (13) as 0x000D.
    std::snprintf(buf, sizeof buf, "0x%04X", unsigned(type));
    return buf;
}

std::string FromHex(const std::string& hex) {
    // Each byte takes two digits; "0aFF" gives the bytes 0x0A and 0xFF, and empty text gives no
    // bytes.
    if (hex.size() % 2) throw Failure("odd number of hexadecimal digits: " + hex);
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        auto val = [&](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            throw Failure("not a hexadecimal digit in: " + hex);
        };
        out.push_back(char(val(hex[i]) * 16 + val(hex[i + 1])));
    }
    return out;
}

// The seconds between the FILETIME epoch (1601-01-01) and the Unix epoch (1970-01-01).
constexpr int64_t EpochDiffSecs = 11644473600LL;

uint64_t ParseIsoTime(const std::string& s) {
    struct tm tmv {};
    char z = 0;
    // The character after the seconds must be 'Z'; a time with an offset or fractional seconds is
    // refused.
    if (std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d%c", &tmv.tm_year, &tmv.tm_mon, &tmv.tm_mday, &tmv.tm_hour,
                    &tmv.tm_min, &tmv.tm_sec, &z) != 7 ||
        z != 'Z')
        throw Failure("not an ISO 8601 UTC time (YYYY-MM-DDTHH:MM:SSZ): " + s);
    tmv.tm_year -= 1900;
    tmv.tm_mon -= 1;
    // timegm reads the fields as UTC; adding the epoch gap moves the count of seconds to 1601.
    int64_t secs = int64_t(timegm(&tmv)) + EpochDiffSecs;
    if (secs < 0) throw Failure("time before 1601: " + s);
    // FILETIME counts 100 ns steps, ten million per second: 1970-01-01T00:00:00Z gives
    // 116444736000000000.
    return uint64_t(secs) * 10000000ULL;
}

void ParsePutInput(std::istream& in, const NamedTagResolver& resolve, PutInput& out) {
    std::string line;
    while (std::getline(in, line)) {
        // Drops the CR of CRLF line ends so it does not end up in the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Only the first '=' splits the line, so a value may itself contain '='.
        size_t eq = line.find('=');
        if (eq == std::string::npos) throw Failure("expected TAG=VALUE: " + line);
        ULONG tag = ParseTag(resolve, line.substr(0, eq));
        SPropValue v;
        ParseValue(tag, line.substr(eq + 1), v, out.keep);
        out.values.push_back(v);
        // Checked after each line, this caps how much input is held in memory; crossing the cap
        // rejects the whole input.
        if (out.keep.bytes.size() > 4000 || out.keep.wide.size() > 4000)
            throw Failure("too many values on standard input");
    }
}

} // namespace lmapi
