// "/api/analisis_musical" de punta a punta: un gestor de verdad con su base
// temporal, el servidor HTTP en un puerto del bucle local y la vista del
// análisis que le da el arranque.
#include <gtest/gtest.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "apoyo/gestor_prueba.h"
#include "biblioteca/formas_json.h"
#include "biblioteca/gestor_biblioteca.h"
#include "musica/analizador_acustico_offline.h"
#include "musica/registros_analisis.h"
#include "nucleo/enlaces_biblioteca.h"
#include "remoto/ayudantes_http.h"

namespace ridazer {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using pruebas::cuerpo_de;
using pruebas::get;

// The route answers "not found" with these exact JSON bodies inside a 200 response, not with an
// HTTP error.
constexpr const char* SIN_ACTIVA = R"({"encontrado":false,"mensaje":"No hay pista activa"})";
constexpr const char* SIN_ANALISIS =
    R"({"encontrado":false,"mensaje":"Pista sin preprocesamiento acústico registrado"})";

class RutaAnalisisMusical : public ::testing::Test {
protected:
    void SetUp() override {
        auto g = pruebas::gestor_en_carpeta(dir_.ruta());
        ASSERT_TRUE(g.ok()) << g.error();
        gestor_ = std::move(g).valor();
        {
            auto acceso = gestor_->bloquear();
            {
                // This inner block releases the database lock before the cache is rebuilt through
                // acceso.
                auto bd = acceso->base_datos->bloquear();
                // Las pistas de la lista activa son las de la carpeta de música.
                const std::string musica = (dir_.ruta() / "Musica").string();
                ASSERT_TRUE(pruebas::insertar_pistas_prueba(
                                *bd, {{7, "Siete", musica + "/7.flac"}, {42, "Cuarenta", musica + "/42.flac"}})
                                .ok());
                const std::string acordes =
                    musica::serializar_lista_acordes({{0.0f, "C", {0, 4, 7}}, {2.0f, "G", {7, 11, 2}}});
                const std::string secciones = musica::serializar_lista_secciones({{0.0f, "Intro"}});
                // Only track 42 gets a stored analysis (98.5, "A Minor", "4/4"); track 7 has none,
                // which is what yields SIN_ANALISIS.
                ASSERT_TRUE(biblioteca::guardar_analisis_musical(*bd, 42, 98.5, std::string("A Minor"), "4/4", true,
                                                                 acordes, secciones)
                                .ok());
            }
            biblioteca::reconstruir_cache_biblioteca(*acceso);
            const auto* lista = biblioteca::lista_activa(*acceso);
            ASSERT_NE(lista, nullptr);
            ASSERT_EQ(lista->size(), 2u);
            // The list order is not assumed: each track's position is recorded by its id, and the
            // server's active index is a position in this list.
            for (std::size_t i = 0; i < lista->size(); ++i) ((*lista)[i].id == 42 ? pos42_ : pos7_) = i;
            auto fila = biblioteca::analisis_de_pista(*acceso, 42);
            ASSERT_TRUE(fila.has_value());
            // esperado_ is the library's own serialization of the stored row, so the responses are
            // compared byte for byte.
            biblioteca::serializar_analisis_musical(*fila, esperado_);
        }
        remoto::EntradaServidorHttp e;
        // With base port 0 the test does not pick the port itself; it reads the bound port back
        // from r->puerto.
        e.puerto_base = 0;
        e.cola_comandos = mensajes::crear_cola_comandos();
        e.indice_pista = indice_;
        e.analisis = nucleo::acceso_analisis_http(gestor_);
        auto r = remoto::iniciar_servidor_http(std::move(e));
        ASSERT_TRUE(r.ok()) << r.error();
        puerto_ = r->puerto;
    }

    std::string pedir(std::string_view objetivo, std::string_view cabeceras = "") {
        return cuerpo_de(get(puerto_, objetivo, cabeceras));
    }

    pruebas::CarpetaTemporal dir_;
    std::shared_ptr<biblioteca::GestorCompartido> gestor_;
    // The server shares this counter, so storing into it changes the active track without sending
    // any request.
    remoto::IndicePista indice_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::size_t pos7_ = 0, pos42_ = 0;
    std::string esperado_;
    std::uint16_t puerto_ = 0;
};

TEST_F(RutaAnalisisMusical, PorIdYPorPistaActiva) {
    const json fila = json::parse(esperado_);
    EXPECT_EQ(fila["pista_id"], 42);
    EXPECT_EQ(fila["tonalidad"], "A Minor");
    EXPECT_EQ(fila["acordes_json"], R"([{"t":0.0,"c":"C","pc":[0,4,7]},{"t":2.0,"c":"G","pc":[7,11,2]}])");

    // The active track has no analysis, so getting the full body proves the id was read: "+42"
    // parses as 42, and "&x=1" after the value is ignored.
    indice_->store(pos7_);  // la activa no tiene análisis
    for (const char* objetivo :
         {"/api/analisis_musical?id=42", "/api/analisis_musical?id=+42", "/api/analisis_musical?id=42&x=1"})
        EXPECT_EQ(pedir(objetivo), esperado_) << objetivo;
    // El id se busca en toda la petición, cabeceras incluidas; el valor acaba
    // en '&' o en un blanco (no en el fin de línea).
    EXPECT_EQ(pedir("/api/analisis_musical", "X-Pista: id=42 desde cabecera\r\n"), esperado_);
    // Here the value ends at "\r\n", which does not end it, so no id is taken and the answer
    // depends on the active track, 7.
    EXPECT_EQ(pedir("/api/analisis_musical", "X-Pista: id=42\r\n"), SIN_ANALISIS);
    EXPECT_EQ(pedir("/api/analisis_musical?id=7"), SIN_ANALISIS);
    EXPECT_EQ(pedir("/api/analisis_musical?id=-3"), SIN_ANALISIS);
    EXPECT_EQ(pedir("/api/analisis_musical"), SIN_ANALISIS);

    indice_->store(pos42_);
    // With 42 active, an id that is empty, non-numeric, mixed with letters or too large for the
    // type behaves as if absent and falls back to the active track.
    for (const char* objetivo : {"/api/analisis_musical", "/api/analisis_musical?id=abc",
                                 "/api/analisis_musical?id=", "/api/analisis_musical?id=4x2",
                                 "/api/analisis_musical?id=99999999999999999999"})
        EXPECT_EQ(pedir(objetivo), esperado_) << objetivo;

    // Index 2 is one past the end of a two-track list, so without an id there is no active track,
    // while an explicit id still resolves.
    indice_->store(2);  // pasada la última
    EXPECT_EQ(pedir("/api/analisis_musical"), SIN_ACTIVA);
    EXPECT_EQ(pedir("/api/analisis_musical?id=42"), esperado_);
    const std::string respuesta = get(puerto_, "/api/analisis_musical?id=7");
    // rfind at position 0 checks the prefix: even an answer without analysis is sent as 200 with a
    // JSON content type.
    EXPECT_EQ(respuesta.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n", 0), 0u);
}

TEST_F(RutaAnalisisMusical, LaFilaGuardadaSeLeeDeVuelta) {
    const json fila = json::parse(esperado_);
    // acordes_json is a string inside the JSON; reading it back with the music readers checks that
    // the stored lists survive the round trip.
    auto acordes = musica::leer_lista_acordes(fila["acordes_json"].get<std::string>());
    ASSERT_TRUE(acordes.ok()) << acordes.error();
    ASSERT_EQ(acordes->size(), 2u);
    EXPECT_EQ((*acordes)[1].c, "G");
    auto secciones = musica::leer_lista_secciones(fila["secciones_json"].get<std::string>());
    ASSERT_TRUE(secciones.ok()) << secciones.error();
    EXPECT_EQ((*secciones)[0].s, "Intro");
}

}  // namespace
}  // namespace ridazer
