// Las vistas del gestor de biblioteca: la del hilo de la interfaz nunca espera.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "../biblioteca/util_gestor_prueba.h"
#include "../remoto/ayudantes_http.h"
#include "apoyo/gestor_prueba.h"
#include "comun/consola.h"
#include "nucleo/enlaces_biblioteca.h"
#include "nucleo/manejar_ipc.h"
#include "remoto/organo_protocolo_http.h"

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

// Con el gestor tomado (un reescaneo) la vista no espera: responde la copia de
// la lista que publica cada reconstrucción, o nada si aún no hay ninguna.
TEST(EnlacesBiblioteca, ConElGestorOcupadoNoEsperaYRespondeLaCopia) {
    auto gestor = gestor_con_pistas();
    auto ui = biblioteca_ui(gestor);
    const auto copia = gestor->bloquear()->copia_lista;
    const auto lista = gestor->bloquear()->bibliotecas.front().pistas;
    std::promise<void> tomado, soltar;
    std::thread dueno([&] {
        auto g = gestor->bloquear();
        tomado.set_value();
        soltar.get_future().wait();
    });
    tomado.get_future().wait();
    EXPECT_FALSE(ui->intentar_resolver(12, 0, false));
    EXPECT_FALSE(ui->intentar_frecuencia_de_ruta("/musica/40.flac"));
    copia->publicar(lista);
    auto p = ui->intentar_resolver(12, 0, false);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->indice, 40u);
    EXPECT_EQ(p->ruta, "/musica/40.flac");
    EXPECT_EQ(p->sample_rate, 96000u);
    EXPECT_EQ(ui->intentar_resolver(std::nullopt, 3, false)->id, 103);
    EXPECT_FALSE(ui->intentar_resolver(999, 3, true));
    EXPECT_EQ(ui->intentar_frecuencia_de_ruta("/musica/40.flac"), 96000u);
    EXPECT_FALSE(ui->intentar_frecuencia_de_ruta("/otra.flac"));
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

using namespace std::chrono_literals;
using reloj = std::chrono::steady_clock;

// Peticiones de cambio de carpeta a la vez: de una en una y fundidas, y cada
// quien vuelve sólo tras un reescaneo que empezó después de su petición.
TEST(EnlacesBiblioteca, GuardarTraduccionDeLaPaginaVaALaFila) {
    pruebas::CarpetaTemporal dir;
    auto g = pruebas::gestor_en_carpeta(dir.ruta());
    ASSERT_TRUE(g.ok()) << g.error();
    auto base = (*g)->bloquear()->base_datos;
    ASSERT_TRUE(pruebas::insertar_pistas_prueba(*base->bloquear(), {{7, "Siete", "/m/7.flac"}}).ok());
    ServiciosIpc s;
    enlazar_servicios_biblioteca(s, *g);
    ASSERT_TRUE(s.hilo_persistir_letra);
    auto gestor = (*g)->bloquear();  // el hilo sólo toma el cerrojo de la base
    comun::CapturaConsola consola;
    s.hilo_persistir_letra(7, "Hola");
    EXPECT_TRUE(consola.contiene(comun::Flujo::Salida, "Letra bilingüe persistida en DB para pista #7"));
    auto fila = biblioteca::pista_por_id(*base->bloquear(), 7);
    ASSERT_TRUE(fila.ok() && fila.valor());
    EXPECT_EQ(fila.valor()->letra_espanol, "Hola");
}

// Una raíz cuyo nombre no es UTF-8 llega a la página con U+FFFD, y la página
// pide quitarla con ese texto: se quita la que se ve así (por la ruta HTTP y
// por la acción de la página) y no vuelve al arrancar. Si dos raíces se ven
// igual no se quita ninguna.
TEST(CarpetasMusicaNoUtf8, SeQuitaLaQueLaPaginaMostro) {
    using json = nlohmann::json;
    namespace fs = std::filesystem;
    pruebas::CarpetaTemporal tmp;
    const fs::path otra = tmp / "Otra \xFF", discos_ff = tmp / "Discos \xFF", discos_fe = tmp / "Discos \xFE";
    for (const auto& c : {otra, discos_ff, discos_fe}) fs::create_directories(c);
    const std::string mostrada_otra = (tmp / "Otra \uFFFD").string();
    const std::string mostradas_discos = (tmp / "Discos \uFFFD").string();
    const fs::path musica = tmp / "Musica";

    for (const bool por_ipc : {false, true}) {
        SCOPED_TRACE(por_ipc ? "acción de la página" : "ruta HTTP");
        {
            auto g = pruebas::gestor_en_carpeta(tmp.ruta());
            ASSERT_TRUE(g.ok()) << g.error();
            auto gestor = std::move(g).valor();
            {
                auto a = gestor->bloquear();
                (void)biblioteca::restaurar_carpeta_musica_defecto(*a);
                for (const auto& c : {otra, discos_ff, discos_fe})
                    ASSERT_TRUE(biblioteca::agregar_carpeta_musica(*a, c).ok());
            }
            remoto::EntradaServidorHttp e;
            e.puerto_base = 0;
            e.biblioteca = acceso_biblioteca_http(gestor);
            auto servidor = remoto::iniciar_servidor_http(std::move(e));
            ASSERT_TRUE(servidor) << servidor.error();
            const auto puerto = servidor->puerto;
            ContextoIpc ipc;
            ipc.cola_comandos = mensajes::crear_cola_comandos();
            enlazar_servicios_biblioteca(ipc.servicios, gestor);
            auto quitar = [&](const std::string& ruta) {
                const std::string cuerpo = json{{"ruta", ruta}}.dump();
                if (!por_ipc) return json::parse(pruebas::cuerpo_de(pruebas::post(puerto, "/api/carpetas_musica/eliminar", cuerpo)));
                manejar_ipc(ipc, json{{"accion", "carpetas_musica_eliminar"}, {"ruta", ruta}}.dump());
                return json();
            };
            auto raices = [&] { return gestor->bloquear()->carpetas_musica; };

            // La lista que ve la página.
            EXPECT_EQ(json::parse(pruebas::cuerpo_de(pruebas::get(puerto, "/api/carpetas_musica")))["carpetas"],
                      (json{musica.string(), mostrada_otra, mostradas_discos, mostradas_discos}));

            json r = quitar(mostrada_otra);
            if (!por_ipc) {
                EXPECT_EQ(r["carpetas"], (json{musica.string(), mostradas_discos, mostradas_discos})) << r.dump();
            }
            EXPECT_EQ(raices(), (std::vector<fs::path>{musica, discos_ff, discos_fe}));

            r = quitar(mostradas_discos);
            if (!por_ipc) {
                EXPECT_EQ(r, (json{{"ok", false},
                                   {"error", "Hay varias carpetas de música que se muestran como \"" +
                                                 mostradas_discos + "\": no se quitó ninguna"}}));
            }
            EXPECT_EQ(raices(), (std::vector<fs::path>{musica, discos_ff, discos_fe}));
        }
        // Al volver a arrancar, la lista guardada es la que quedó.
        auto g = pruebas::gestor_en_carpeta(tmp.ruta());
        ASSERT_TRUE(g.ok()) << g.error();
        EXPECT_EQ(g.valor()->bloquear()->carpetas_musica, (std::vector<fs::path>{musica, discos_ff, discos_fe}));
    }
}

TEST(CambiosCarpeta, DeUnoEnUnoYFundidos) {
    struct Tramo {
        std::string carpeta;
        reloj::time_point inicio, fin;
    };
    std::mutex m;
    std::vector<Tramo> tramos;
    std::atomic<int> a_la_vez{0}, maximo{0};
    auto cambios = std::make_shared<CambiosCarpetaFusionados>([&](const std::string& carpeta) {
        int n = ++a_la_vez;
        maximo = std::max(maximo.load(), n);
        auto inicio = reloj::now();
        std::this_thread::sleep_for(200ms);
        --a_la_vez;
        std::lock_guard<std::mutex> g(m);
        tramos.push_back({carpeta, inicio, reloj::now()});
    });
    constexpr int N = 6;
    std::vector<reloj::time_point> pedida(N), vuelta(N);
    std::vector<std::thread> hilos;
    for (int i = 0; i < N; ++i)
        hilos.emplace_back([&, i] {
            pedida[i] = reloj::now();
            cambios->pedir_y_esperar("/musica/" + std::to_string(i));
            vuelta[i] = reloj::now();
        });
    for (auto& h : hilos) h.join();
    EXPECT_EQ(maximo.load(), 1);
    EXPECT_LE(tramos.size(), 3u);  // la primera y, como mucho, dos fundidas
    for (int i = 0; i < N; ++i)
        EXPECT_TRUE(std::any_of(tramos.begin(), tramos.end(),
                                [&](const Tramo& t) { return t.inicio >= pedida[i] && t.fin <= vuelta[i]; }))
            << i;
    // Una petición posterior corre su propio reescaneo.
    cambios->pedir_y_esperar("/musica/final");
    EXPECT_EQ(tramos.back().carpeta, "/musica/final");
}

// Con la biblioteca ocupada (un reescaneo largo), la página sale en seguida con
// el último resumen y las raíces siguen valiendo para las rutas de la red; dos
// cambios de carpeta remotos a la vez contestan tras su reescaneo.
TEST(CambiosCarpetaSerie, LaPaginaNoEsperaAUnReescaneoRemoto) {
    pruebas_gestor::Escenario esc;
    auto gestor = biblioteca::compartir_gestor(esc.iniciar());
    auto acceso = acceso_biblioteca_http(gestor);
    EXPECT_EQ(acceso->resumen().total_pistas, 5u);
    remoto::EntradaServidorHttp e;
    e.puerto_base = 0;
    e.biblioteca = acceso;
    auto servidor = remoto::iniciar_servidor_http(std::move(e));
    ASSERT_TRUE(servidor) << servidor.error();
    const auto puerto = servidor->puerto;

    std::promise<void> tomado;
    std::atomic<bool> soltar{false};
    std::thread largo([&] {
        auto g = gestor->bloquear();
        tomado.set_value();
        while (!soltar) std::this_thread::sleep_for(1ms);
    });
    tomado.get_future().wait();
    const std::string uno = (esc.musica() / "Rock Nacional").string();
    const std::string dos = (esc.musica() / "Jazz Criollo").string();
    std::vector<std::future<std::string>> cambios;
    for (const auto& c : {uno, dos})
        cambios.push_back(std::async(std::launch::async, [&, c] {
            return pruebas::post(puerto, "/api/comando", "{\"cambiar_carpeta\":true,\"carpeta\":\"" + c + "\"}");
        }));
    auto peor = 0ms;
    for (int i = 0; i < 20; ++i) {
        auto t0 = reloj::now();
        std::string r = pruebas::get(puerto, "/");
        peor = std::max(peor, std::chrono::duration_cast<std::chrono::milliseconds>(reloj::now() - t0));
        EXPECT_NE(r.find("\"total_pistas\":5}"), std::string::npos);
    }
    EXPECT_LT(peor, 50ms);
    EXPECT_TRUE(acceso->raices_musica() == std::vector<std::string>{esc.musica().string()});
    for (auto& f : cambios) EXPECT_EQ(f.wait_for(0ms), std::future_status::timeout);  // esperan su reescaneo
    soltar = true;
    largo.join();
    for (auto& f : cambios) EXPECT_EQ(f.get(), pruebas::ACUSE_EXACTO);
    const std::string final = gestor->bloquear()->carpeta_musica.string();
    EXPECT_TRUE(final == uno || final == dos) << final;
}

}  // namespace
}  // namespace ridazer::nucleo
