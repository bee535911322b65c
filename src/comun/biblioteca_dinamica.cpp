/*
 * Wraps dlopen and dlsym so that each failure comes back as a null pointer plus a readable cause
 * in the caller's string. When dlerror has no text, a fixed message naming the library or symbol
 * is used instead.
 */
#include "comun/biblioteca_dinamica.h"

#include <dlfcn.h>

namespace ridazer::comun {

void* abrir_biblioteca(const std::string& nombre, std::string& error) {
    void* b = ::dlopen(nombre.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (b == nullptr) {
        const char* e = ::dlerror();
        error = e != nullptr ? std::string(e) : "no se pudo abrir " + nombre;
    }
    return b;
}

// dlerror is cleared first, so a null result reports the cause of this lookup and not a stale
// message left by an earlier call.
void* simbolo_de(void* biblioteca, const char* simbolo, std::string& error) {
    ::dlerror();
    void* s = ::dlsym(biblioteca, simbolo);
    if (s == nullptr) {
        const char* e = ::dlerror();
        error = e != nullptr ? std::string(e) : std::string("falta el símbolo ") + simbolo;
    }
    return s;
}

}  // namespace ridazer::comun
