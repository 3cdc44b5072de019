// Line source for inih that flags or carries over-long lines instead of cutting them. inih keeps its own
// line count, one per call, so a marker line is reported under the number of the offending line, and it
// calls the handler for a line before it asks for the next, so the kept value always belongs to the line
// being handled. The split of a long line follows inih's rules for its build (comment prefixes ";#", inline
// comments after a blank and ';', key and value separated by the first '=' or ':').
#include "extlib/ini/line_reader.h"

#include <cctype>
#include <cstring>

namespace zel::ini {

namespace {

// No blank at its start (so it is no continuation line), no comment prefix, no '=' or ':': inih reports
// it as a malformed line and never calls a handler for it.
constexpr char kMarker = '\x01';
constexpr char kPlaceholder[] = "\x02";
constexpr std::size_t kMaxLine = 65536;  // beyond this a line is refused even when values are read whole

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void trim(std::string& s) {
    std::size_t b = 0;
    while (b < s.size() && is_blank(s[b])) ++b;
    std::size_t e = s.size();
    while (e > b && is_blank(s[e - 1])) --e;
    s = s.substr(b, e - b);
}

// Position of the first of `chars` or of an inline comment (';' after a blank), or npos.
std::size_t find_stop(const std::string& s, const char* chars) {
    bool was_blank = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (chars && std::strchr(chars, s[i])) return i;
        if (was_blank && s[i] == ';') return i;
        was_blank = is_blank(s[i]);
    }
    return std::string::npos;
}

enum class long_kind { comment, key_value, refused };

long_kind split_long(const std::string& line, std::string& key, std::string& value) {
    if (line.empty() || is_blank(line[0])) return long_kind::refused;  // could be a continuation line
    if (line[0] == ';' || line[0] == '#') return long_kind::comment;
    if (line[0] == '[') return long_kind::refused;
    std::size_t sep = find_stop(line, "=:");
    if (sep == std::string::npos || (line[sep] != '=' && line[sep] != ':')) return long_kind::refused;
    key = line.substr(0, sep);
    trim(key);
    value = line.substr(sep + 1);
    std::size_t comment = find_stop(value, nullptr);
    if (comment != std::string::npos) value.resize(comment);
    trim(value);
    return long_kind::key_value;
}

}  // namespace

char* read_line(char* buf, int size, void* stream) {
    auto* r = static_cast<line_reader*>(stream);
    r->pending = false;
    if (size < 8) return nullptr;
    std::string line;
    bool nul = false, huge = false, got_any = false;
    for (;;) {
        int c = std::getc(r->file);
        if (c == EOF) {
            if (std::ferror(r->file)) r->io_error = true;
            break;
        }
        got_any = true;
        if (c == '\n') break;
        if (c == '\0') nul = true;
        if (line.size() < kMaxLine)
            line += static_cast<char>(c);
        else
            huge = true;
    }
    if (!got_any) return nullptr;
    ++r->line;
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    bool bad = nul || huge;
    if (!bad && line.size() > room) {
        if (r->line == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        std::string key;
        long_kind k = r->whole_values ? split_long(line, key, r->value) : long_kind::refused;
        if (k == long_kind::comment) {
            line = "#";
        } else if (k == long_kind::key_value && key.size() + 1 + sizeof kPlaceholder <= room) {
            line = key + "=" + kPlaceholder;
            r->pending = true;
        } else {
            bad = true;
        }
    }
    if (bad) {
        if (r->first_bad == 0) r->first_bad = r->line;
        line.assign(1, kMarker);
    }
    std::memcpy(buf, line.data(), line.size());
    buf[line.size()] = '\0';
    return buf;
}

const char* take_value(line_reader& r, const char* value) {
    if (r.pending && std::strcmp(value, kPlaceholder) == 0) return r.value.c_str();
    return value;
}

}  // namespace zel::ini
