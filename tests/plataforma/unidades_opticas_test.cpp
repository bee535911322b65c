// Las unidades ópticas de Linux sin hardware (una carpeta de dispositivos de
// prueba) y la forma de 804 bytes de la TOC.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "apoyo/carpeta_temporal.h"
#include "plataforma/unidades_opticas.h"

namespace ridazer::plataforma {
namespace {

TEST(UnidadesOpticas, CarpetaSinUnidades) {
    pruebas::CarpetaTemporal carpeta;
    // Nombres que no son unidades ópticas, o que pasan de la Z.
    for (const char* n : {"sr", "sr23", "sda", "scd0", "sr0x"}) std::ofstream(carpeta / n).put('x');
    auto u = crear_unidades_linux(carpeta.ruta());
    EXPECT_TRUE(u->unidades().empty());
    EXPECT_FALSE(u->leer_toc('D'));
    EXPECT_EQ(u->estado('D'), EstadoUnidad::SinInformacion);
    EXPECT_EQ(u->expulsar('D'), FalloExpulsion::NoSePudoAbrir);
    // Una carpeta que no existe tampoco tiene unidades.
    EXPECT_TRUE(crear_unidades_linux(carpeta / "no-existe")->unidades().empty());
}

TEST(UnidadesOpticas, UnDispositivoQueNoEsUnLectorDeCd) {
    pruebas::CarpetaTemporal carpeta;
    std::filesystem::create_symlink("/dev/null", carpeta / "sr1");
    std::filesystem::create_symlink("/dev/null", carpeta / "sr22");
    std::filesystem::create_symlink(carpeta / "no-existe", carpeta / "sr2");  // enlace roto: no cuenta
    auto u = crear_unidades_linux(carpeta.ruta());
    EXPECT_EQ(u->unidades(), (std::vector<char>{'E', 'Z'}));
    // Se abre, pero no responde a las órdenes de un lector: sin TOC ni estado, y la expulsión rechazada.
    EXPECT_FALSE(u->leer_toc('E'));
    EXPECT_FALSE(u->leer_toc('e'));
    EXPECT_EQ(u->estado('E'), EstadoUnidad::SinInformacion);
    EXPECT_EQ(u->expulsar('E'), FalloExpulsion::ComandoRechazado);
    EXPECT_EQ(u->expulsar('F'), FalloExpulsion::NoSePudoAbrir);
    EXPECT_EQ(u->expulsar('?'), FalloExpulsion::NoSePudoAbrir);
}

TEST(UnidadesOpticas, LaVariableNombraLaCarpeta) {
    pruebas::CarpetaTemporal carpeta;
    std::filesystem::create_symlink("/dev/null", carpeta / "sr0");
    const char* antes = std::getenv(VARIABLE_CARPETA_DISPOSITIVOS);
    std::string guardada = antes ? antes : "";
    ::setenv(VARIABLE_CARPETA_DISPOSITIVOS, carpeta.ruta().c_str(), 1);
    auto u = crear_unidades_sistema();
    if (antes) ::setenv(VARIABLE_CARPETA_DISPOSITIVOS, guardada.c_str(), 1);
    else ::unsetenv(VARIABLE_CARPETA_DISPOSITIVOS);
    EXPECT_EQ(u->unidades(), (std::vector<char>{'D'}));
}

TEST(UnidadesOpticas, FormaDeLaToc) {
    EntradaToc a;
    a.pista = 1;
    a.control = 0x14;  // sólo cuentan los 4 bits bajos
    a.tipo_direccion = 1;
    a.minutos = 0;
    a.segundos = 2;
    a.tramas = 33;
    EntradaToc fin;
    fin.pista = PISTA_LEAD_OUT;
    fin.minutos = 61;
    fin.segundos = 59;
    fin.tramas = 74;
    std::vector<EntradaToc> e{a, fin};
    BufferToc b = construir_toc(1, 1, e);
    EXPECT_EQ(b.size(), 804u);
    EXPECT_EQ(std::vector<int>(b.begin(), b.begin() + 20),
              (std::vector<int>{0, 18, 1, 1, 0, 0x14, 1, 0, 0, 0, 2, 33, 0, 0x10, 0xAA, 0, 0, 61, 59, 74}));
    EXPECT_EQ(b[20], 0);
    // Más de 100 entradas: sólo caben 100.
    std::vector<EntradaToc> muchas(120, a);
    BufferToc lleno = construir_toc(1, 120, muchas);
    EXPECT_EQ((lleno[0] << 8) | lleno[1], 2 + 800);
    EXPECT_EQ(lleno[4 + 99 * 8 + 2], 1);
}

}  // namespace
}  // namespace ridazer::plataforma
