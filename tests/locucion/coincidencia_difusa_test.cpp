// Nombres de emisoras y artistas tal como se escriben: forma de comparación,
// Jaro-Winkler sobre puntos de código y la elección del mejor candidato.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "locucion/coincidencia_difusa.h"
#include "locucion/vertebra_cortex_ia.h"

using namespace ridazer::locucion;

namespace {

const std::vector<std::string>& emisoras() {
    static const std::vector<std::string> e = crear_cortex_ia().emisoras;
    return e;
}

}  // namespace

TEST(CoincidenciaDifusa, FormaDeComparacion) {
    struct Caso {
        std::string entrada, esperado;
    } casos[] = {
        {"Rock & Pop", "rock  pop"},  // los espacios no se juntan
        {"Aspen 102.3", "aspen 1023"},
        {"ÁÉÍÓÚÑÜ àèìòù äëïö", "aeiounu aeiou aeio"},
        {"Âçõ", "âçõ"},  // sólo se pliegan las letras de la lista
        {"  ¡Hola!  ", "  hola  "},
        {"", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(normalizar_sin_acentos(c.entrada), c.esperado) << c.entrada;
}

TEST(CoincidenciaDifusa, JaroWinkler) {
    struct Caso {
        const char* a;
        const char* b;
        double esperado;
    } casos[] = {
        {"abc", "abc", 1.0},
        {"", "", 1.0},
        {"", "abc", 0.0},
        {"abc", "", 0.0},
        {"abc", "xyz", 0.0},
        {"ab", "ba", 0.0},  // ventana 0: nada coincide fuera de su sitio
        {"MARTHA", "MARHTA", 0.9611},
        {"DWAYNE", "DUANE", 0.84},
        {"DIXON", "DICKSONX", 0.8133},
        {"aé", "ae", 0.7},  // puntos de código, no bytes
    };
    for (const auto& c : casos) EXPECT_NEAR(similitud_jaro_winkler(c.a, c.b), c.esperado, 1e-4) << c.a << " / " << c.b;
    // La bonificación de tres caracteres es el double de 0.1 × 3.
    const double jaro = (5.0 / 6.0 + (1.0 + 1.0)) / 3.0;
    EXPECT_EQ(similitud_jaro_winkler("MARTHA", "MARHTA"), jaro + (1.0 - jaro) * 0.30000000000000004);
}

TEST(CoincidenciaDifusa, EleccionDelCandidato) {
    const std::vector<std::string> mitres = {"Radio Mitre FM", "Radio Mitre"};
    const std::vector<std::string> parecidos = {"Marta", "Marti"};
    const std::vector<std::string> vacia;
    struct Caso {
        const char* consulta;
        const std::vector<std::string>* lista;
        std::optional<std::string> esperado;
    } casos[] = {
        {"radio nacional clasica", &emisoras(), "Radio Nacional Clásica"},  // igual tras plegar
        {"la 100", &emisoras(), "La 100"},
        {"Aspen 1023", &emisoras(), "Aspen 102.3"},
        {"Mitre", &emisoras(), "Radio Mitre"},               // contenido: 0.92
        {"continental fm", &emisoras(), "Radio Continental"},  // sin "radio ": 0.88
        {"Radio Continentl", &emisoras(), "Radio Continental"},  // errata
        {"", &emisoras(), "Radio Mitre"},                    // lo vacío está en todo nombre
        {"¡¿...?!", &emisoras(), "Radio Mitre"},
        {"Radio Mitre", &mitres, "Radio Mitre"},  // la igualdad posterior gana a la contención
        {"Marto", &parecidos, "Marta"},           // a igual puntuación, el primero
        {"zzzz qqq", &emisoras(), std::nullopt},  // nada llega a 0.78
        {"Mitre", &vacia, std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(coincidir_nombre_difuso(c.consulta, *c.lista), c.esperado) << c.consulta;
}
