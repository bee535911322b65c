// Dónde deja el programa su base, sus cachés y su registro de fallos: los
// sitios de siempre mientras sirven, las carpetas XDG con el ejecutable en una
// carpeta sin escritura.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plataforma/carpetas_programa.h"

namespace ridazer::plataforma {
namespace {

using std::nullopt;
using O = std::optional<std::string>;

TEST(CarpetasPrograma, SitiosSegunLaCarpetaDelEjecutableYElEntorno) {
    struct Caso {
        const char* que;
        bool escribible, base_exe, base_trabajo;
        O data, state, home;
        std::optional<std::pair<std::string, std::string>> esperado;  // datos, estado
    };
    const std::vector<Caso> casos = {
        {"carpeta escribible: los sitios de siempre", true, false, false, "/x/datos", "/x/estado", "/home/ana", nullopt},
        {"base ya junto al ejecutable (aunque no se pueda escribir)", false, true, false, nullopt, nullopt, "/home/ana",
         nullopt},
        {"base ya en la carpeta de trabajo", false, false, true, nullopt, nullopt, "/home/ana", nullopt},
        {"sin escritura, sin variables XDG", false, false, false, nullopt, nullopt, "/home/ana",
         std::pair{"/home/ana/.local/share/ridazer", "/home/ana/.local/state/ridazer"}},
        {"sin escritura, con variables XDG", false, false, false, "/x/datos", "/x/estado", "/home/ana",
         std::pair{"/x/datos/ridazer", "/x/estado/ridazer"}},
        {"variables vacías: como si faltaran", false, false, false, "", "", "/home/ana",
         std::pair{"/home/ana/.local/share/ridazer", "/home/ana/.local/state/ridazer"}},
        {"variables relativas: se ignoran", false, false, false, "datos", "estado", "/home/ana",
         std::pair{"/home/ana/.local/share/ridazer", "/home/ana/.local/state/ridazer"}},
        {"sólo XDG_DATA_HOME y sin HOME: el registro va con los datos", false, false, false, "/x/datos", nullopt,
         nullopt, std::pair{"/x/datos/ridazer", "/x/datos/ridazer"}},
        {"sólo XDG_STATE_HOME y sin HOME: sin sitio para los datos", false, false, false, nullopt, "/x/estado",
         nullopt, nullopt},
        {"ni HOME ni XDG: los sitios de siempre", false, false, false, nullopt, nullopt, nullopt, nullopt},
        {"HOME relativa: no sirve", false, false, false, nullopt, nullopt, "ana", nullopt},
    };
    for (const auto& c : casos) {
        SituacionCarpetas s;
        s.ejecutable_escribible = c.escribible;
        s.base_junto_ejecutable = c.base_exe;
        s.base_en_trabajo = c.base_trabajo;
        s.xdg_data_home = c.data;
        s.xdg_state_home = c.state;
        s.home = c.home;
        const auto r = elegir_carpetas_programa(s);
        ASSERT_EQ(r.has_value(), c.esperado.has_value()) << c.que;
        if (!r) continue;
        EXPECT_EQ(r->datos, c.esperado->first) << c.que;
        EXPECT_EQ(r->estado, c.esperado->second) << c.que;
    }
}

}  // namespace
}  // namespace ridazer::plataforma
