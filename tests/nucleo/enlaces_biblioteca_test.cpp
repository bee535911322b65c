// Las vistas del gestor de biblioteca: la del hilo de la interfaz nunca espera.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "nucleo/enlaces_biblioteca.h"

namespace ridazer::nucleo {
namespace {

std::shared_ptr<GestorCompartido> gestor_con_pistas() {
    biblioteca::GestorBiblioteca g;
    biblioteca::Biblioteca b;
    b.nombre = biblioteca::NOMBRE_BIBLIOTECA_PRINCIPAL;
    for (int i = 0; i < 41; ++i) {
        biblioteca::PistaBiblioteca p;
        p.id = 100 + i;
        p.ruta_archivo = "/musica/" + std::to_string(i) + ".flac";
        p.sample_rate = i == 40 ? 96000 : 44100;
        b.pistas.push_back(p);
    }
    b.pistas[40].id = 12;
    g.bibliotecas.push_back(std::move(b));
    return biblioteca::compartir_gestor(std::move(g));
}

TEST(EnlacesBiblioteca, ResuelvePorIdLuegoPorIndice) {
    auto ui = biblioteca_ui(gestor_con_pistas());
    auto p = ui->intentar_resolver(12, 3, false);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->indice, 40u);
    EXPECT_EQ(p->ruta, "/musica/40.flac");
    EXPECT_EQ(p->sample_rate, 96000u);
    EXPECT_EQ(ui->intentar_resolver(std::nullopt, 3, false)->id, 103);
    EXPECT_EQ(ui->intentar_resolver(0, 3, false)->id, 103);
    EXPECT_EQ(ui->intentar_resolver(999, 3, false)->id, 103);  // id ausente: por índice
    EXPECT_FALSE(ui->intentar_resolver(999, 3, true));         // sólo por id
    EXPECT_FALSE(ui->intentar_resolver(std::nullopt, 41, false));
    EXPECT_EQ(ui->intentar_frecuencia_de_ruta("/musica/40.flac"), 96000u);
    EXPECT_FALSE(ui->intentar_frecuencia_de_ruta("/otra.flac"));
    // La vista del servidor busca la ruta por id en la lista activa.
    auto http = acceso_biblioteca_http(gestor_con_pistas());
    EXPECT_EQ(http->ruta_de_pista(12), "/musica/40.flac");
    EXPECT_EQ(http->ruta_de_pista(103), "/musica/3.flac");
    EXPECT_FALSE(http->ruta_de_pista(999));
}

TEST(EnlacesBiblioteca, ConElGestorOcupadoNoEspera) {
    auto gestor = gestor_con_pistas();
    auto ui = biblioteca_ui(gestor);
    std::promise<void> tomado, soltar;
    std::thread dueno([&] {
        auto g = gestor->bloquear();
        tomado.set_value();
        soltar.get_future().wait();
    });
    tomado.get_future().wait();
    EXPECT_FALSE(ui->intentar_resolver(12, 0, false));
    EXPECT_FALSE(ui->intentar_frecuencia_de_ruta("/musica/40.flac"));
    soltar.set_value();
    dueno.join();
    EXPECT_TRUE(ui->intentar_resolver(12, 0, false));
}

TEST(EnlacesBiblioteca, SinListaActivaNoHayPistas) {
    auto gestor = gestor_con_pistas();
    gestor->bloquear()->indice_biblioteca = 5;
    EXPECT_FALSE(biblioteca_ui(gestor)->intentar_resolver(12, 0, false));
    EXPECT_TRUE(resolutor_pistas(gestor)->pistas_activas().empty());
    EXPECT_EQ(acceso_biblioteca_http(gestor)->resumen().total_pistas, 0u);
    EXPECT_FALSE(acceso_biblioteca_http(gestor)->ruta_de_pista(12));
}

}  // namespace
}  // namespace ridazer::nucleo
