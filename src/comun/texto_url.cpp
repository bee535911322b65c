/*
 * Percent-encodes bytes for a URL, keeping only the RFC 3986 unreserved characters as they are.
 */
#include "comun/texto_url.h"

namespace ridazer::comun {

std::string a_hexadecimal(std::string_view bytes) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string s;
    // The reserve allows three output bytes per input byte, the worst case.
    s.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        // A space becomes "%20" and "ñ" (C3 B1) becomes "%C3%B1"; '/' is encoded too, so the
        // result fits in a single path segment or query value.
        const bool libre = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (libre) {
            s.push_back(static_cast<char>(c));
        } else {
            s.push_back('%');
            s.push_back(HEX[c >> 4]);
            s.push_back(HEX[c & 0x0F]);
        }
    }
    return s;
}

}  // namespace ridazer::comun
