// "/api/circadiano": la hora fija de UTC−3 y el cuerpo que da el gancho de las
// métricas (o "{}" sin él), en la forma JSON con métodos.
#include <gtest/gtest.h>

#include "ayudantes_http.h"
#include "locucion/estado_circadiano.h"
#include "remoto/organo_transporte_audio_espacial.h"

using namespace ridazer;
using namespace ridazer::pruebas;

namespace {

const std::string CABECERAS_CON_METODOS =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: {}\r\n"
    "Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type\r\nConnection: close\r\n\r\n";

std::string respuesta_con_metodos(const std::string& cuerpo) {
    std::string r = CABECERAS_CON_METODOS;
    r.replace(r.find("{}"), 2, std::to_string(cuerpo.size()));
    return r + cuerpo;
}

std::uint16_t servidor_con(remoto::ServiciosRemotos servicios) {
    remoto::EntradaServidorHttp e;
    e.puerto_base = 0;
    e.cola_comandos = mensajes::crear_cola_comandos();
    e.servicios = std::move(servicios);
    auto r = remoto::iniciar_servidor_http(std::move(e));
    return r ? r->puerto : 0;
}

}  // namespace

TEST(Circadiano, HoraDeUtcMenosTres) {
    using std::chrono::seconds;
    struct Caso {
        long long segundos;
        int hora;
    } casos[] = {
        {2 * 3600 + 30 * 60, 23},              // 02:30 UTC
        {3 * 3600, 0},                         // 03:00 UTC
        {2 * 3600 + 59 * 60 + 59, 23},
        {0, 21},
        {15 * 3600, 12},
        {1797215400, 23},                      // 2026-12-14 02:30 UTC
        {-1, 21},                              // antes de 1970
        {-86400 * 400LL, 21},
    };
    for (const auto& c : casos)
        EXPECT_EQ(remoto::hora_circadiana(std::chrono::system_clock::time_point(seconds(c.segundos))), c.hora)
            << c.segundos;
}

TEST(Circadiano, RutaConYSinGancho) {
    const auto sin_gancho = servidor_con({});
    ASSERT_NE(sin_gancho, 0);
    EXPECT_EQ(get(sin_gancho, "/api/circadiano"), respuesta_con_metodos("{}"));

    remoto::ServiciosRemotos servicios;
    servicios.metricas_circadianas = locucion::json_metricas_circadianas_hora;
    const auto con_gancho = servidor_con(std::move(servicios));
    ASSERT_NE(con_gancho, 0);
    const auto antes = remoto::hora_circadiana(std::chrono::system_clock::now());
    const std::string r = get(con_gancho, "/api/circadiano");
    const auto despues = remoto::hora_circadiana(std::chrono::system_clock::now());
    EXPECT_TRUE(r == respuesta_con_metodos(locucion::json_metricas_circadianas_hora(antes)) ||
                r == respuesta_con_metodos(locucion::json_metricas_circadianas_hora(despues)))
        << r;
    // Un gancho que no da nada: el cuerpo de fallo.
    EXPECT_EQ(remoto::cuerpo_circadiano(nullptr, 9), "{}");
    remoto::ServiciosRemotos vacio;
    vacio.metricas_circadianas = [](std::uint8_t) { return std::string(); };
    EXPECT_EQ(remoto::cuerpo_circadiano(&vacio, 9), "{}");
}
