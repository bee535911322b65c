// Lectura de la topología desde un árbol /sys de mentira y listas de CPU.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "apoyo/archivos.h"
#include "apoyo/carpeta_temporal.h"
#include "plataforma/silicio.h"

using namespace ridazer::plataforma;
namespace fs = std::filesystem;

namespace {

class SysFalso {
public:
    void escribir(const std::string& ruta, const std::string& texto) {
        ridazer::pruebas::escribir_archivo(raiz() / ruta, texto + "\n");
    }
    // CPU en línea 0..n-1, con hermanos de hilo por pares en [0, pares*2).
    void cpus(int n, int pares_smt) {
        escribir("devices/system/cpu/online", "0-" + std::to_string(n - 1));
        for (int c = 0; c < n; ++c) {
            std::string h = c < pares_smt * 2 ? std::to_string(c & ~1) + "-" + std::to_string((c & ~1) + 1)
                                              : std::to_string(c);
            escribir("devices/system/cpu/cpu" + std::to_string(c) + "/topology/thread_siblings_list", h);
        }
    }
    const fs::path& raiz() const { return carpeta_.ruta(); }

private:
    ridazer::pruebas::CarpetaTemporal carpeta_;
};

}  // namespace

TEST(Silicio, ListasDeCpu) {
    struct Caso { const char* texto; std::optional<std::vector<std::uint32_t>> esperado; };
    const std::vector<Caso> casos = {
        {"0-3\n", std::vector<std::uint32_t>{0, 1, 2, 3}},
        {"0-1,8,10-11", std::vector<std::uint32_t>{0, 1, 8, 10, 11}},
        {"5", std::vector<std::uint32_t>{5}},
        {"", std::vector<std::uint32_t>{}},
        {"3-1", std::nullopt},
        {"a-b", std::nullopt},
        {"1,,2", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(leer_lista_cpus(c.texto), c.esperado) << c.texto;
}

TEST(Silicio, HibridoPorCpuCoreYCpuAtom) {
    SysFalso sys;
    sys.cpus(20, 8);  // 8 núcleos P con dos hilos (0..15) y 4 E (16..19)
    sys.escribir("devices/cpu_core/cpus", "0-15");
    sys.escribir("devices/cpu_atom/cpus", "16-19");
    auto n = nucleos_fisicos(sys.raiz());
    ASSERT_EQ(n.size(), 12u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(n[i].mascara, std::uint64_t{3} << (2 * i));
        EXPECT_EQ(n[i].clase_eficiencia, 1);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(n[8 + i].mascara, std::uint64_t{1} << (16 + i));
        EXPECT_EQ(n[8 + i].clase_eficiencia, 0);
    }
}

TEST(Silicio, CapacidadesDistintasOIguales) {
    SysFalso sys;
    sys.cpus(6, 0);
    for (int c = 0; c < 6; ++c)
        sys.escribir("devices/system/cpu/cpu" + std::to_string(c) + "/cpu_capacity", c >= 4 ? "1024" : "446");
    auto n = nucleos_fisicos(sys.raiz());
    ASSERT_EQ(n.size(), 6u);
    for (int c = 0; c < 6; ++c) EXPECT_EQ(n[c].clase_eficiencia, c >= 4 ? 1 : 0) << c;

    SysFalso iguales;
    iguales.cpus(4, 2);
    for (int c = 0; c < 4; ++c)
        iguales.escribir("devices/system/cpu/cpu" + std::to_string(c) + "/cpu_capacity", "1024");
    auto m = nucleos_fisicos(iguales.raiz());
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].mascara, 0x3u);
    EXPECT_EQ(m[1].mascara, 0xCu);
    EXPECT_EQ(m[0].clase_eficiencia, 0);
    EXPECT_EQ(m[1].clase_eficiencia, 0);
}

TEST(Silicio, SinArbolNoHayNucleos) {
    SysFalso vacio;
    EXPECT_TRUE(nucleos_fisicos(vacio.raiz()).empty());
}

TEST(Silicio, EsteSistema) {
    auto permitidas = cpus_permitidas();
    EXPECT_FALSE(permitidas.empty());
    EXPECT_TRUE(std::is_sorted(permitidas.begin(), permitidas.end()));
    // Cada CPU en línea cae en exactamente un núcleo.
    auto n = nucleos_fisicos();
    std::uint64_t union_mascaras = 0;
    for (const auto& x : n) {
        EXPECT_EQ(union_mascaras & x.mascara, 0u);
        union_mascaras |= x.mascara;
    }
    EXPECT_NE(union_mascaras, 0u);
}
