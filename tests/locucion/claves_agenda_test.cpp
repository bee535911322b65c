#include "locucion/claves_agenda.h"

#include <gtest/gtest.h>

namespace ridazer::locucion {
namespace {

using std::chrono::seconds;

// Dos páginas con la misma agenda: la segunda petición del mismo aviso se
// descarta mientras la primera tenga menos de 120 s; otro aviso, una clave vacía
// o la misma clave pasado el plazo sí pasan.
TEST(ClavesAgenda, UnaClaveSuenaUnaVezCada120Segundos) {
    FiltroClavesAgenda f;
    const auto t0 = std::chrono::steady_clock::time_point{} + seconds(1000);
    struct Caso { const char* clave; int segundo; bool aceptada; };
    const Caso casos[] = {
        {"12:30|Bienvenidos", 0, true},
        {"12:30|Bienvenidos", 0, false},
        {"12:30|Bienvenidos", 119, false},
        {"12:30|Otro texto", 30, true},
        {"", 30, true},
        {"", 30, true},
        {"12:30|Bienvenidos", 120, true},
        {"12:30|Bienvenidos", 200, false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(f.aceptar(c.clave, t0 + seconds(c.segundo)), c.aceptada) << c.clave << " en " << c.segundo;
}

}  // namespace
}  // namespace ridazer::locucion
