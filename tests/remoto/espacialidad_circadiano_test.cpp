// "/api/crossfeed" e "/api/inmersivo": lo que encolan y lo que contestan.
// "/api/circadiano": la hora fija de UTC−3 y el cuerpo que da el gancho de las
// métricas (o "{}" sin él), en la forma JSON con métodos.
#include <gtest/gtest.h>

#include "ayudantes_http.h"
#include "locucion/estado_circadiano.h"
#include "remoto/organo_transporte_audio_espacial.h"

using namespace ridazer;
using namespace ridazer::pruebas;

namespace {

// Response headers for the circadian route. Unlike the plain JSON reply checked in the spatial
// test, these also carry Access-Control-Allow-Methods and Access-Control-Allow-Headers. "{}" marks
// where the body length goes.
const std::string CABECERAS_CON_METODOS =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: {}\r\n"
    "Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type\r\nConnection: close\r\n\r\n";

// Only the first "{}" is replaced, and it is always the one in the header template because the
// body is appended afterwards. For the body "{}" the header reads "Content-Length: 2".
std::string respuesta_con_metodos(const std::string& cuerpo) {
    std::string r = CABECERAS_CON_METODOS;
    r.replace(r.find("{}"), 2, std::to_string(cuerpo.size()));
    return r + cuerpo;
}

// Starts a server from a port base of 0 with a fresh command queue and returns its port. It
// returns 0 when starting fails, and callers assert against that.
std::uint16_t servidor_con(remoto::ServiciosRemotos servicios) {
    remoto::EntradaServidorHttp e;
    e.puerto_base = 0;
    e.cola_comandos = mensajes::crear_cola_comandos();
    e.servicios = std::move(servicios);
    auto r = remoto::iniciar_servidor_http(std::move(e));
    return r ? r->puerto : 0;
}

}  // namespace

// Each case pairs seconds since the epoch with the expected hour at UTC−3. For example, 10800 s
// (03:00 UTC) gives hour 0, 0 s gives 21 on the previous day, and 54000 s gives 12.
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
    // With default services there is no metrics hook, so the route answers with the failure body
    // "{}".
    const auto sin_gancho = servidor_con({});
    ASSERT_NE(sin_gancho, 0);
    EXPECT_EQ(get(sin_gancho, "/api/circadiano"), respuesta_con_metodos("{}"));

    remoto::ServiciosRemotos servicios;
    servicios.metricas_circadianas = locucion::json_metricas_circadianas_hora;
    const auto con_gancho = servidor_con(std::move(servicios));
    ASSERT_NE(con_gancho, 0);
    // The hour is read before and after the request, and either hook output is accepted, so the
    // test still passes if the hour changes while the request is in flight.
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

TEST(Espacialidad, OrdenesEncoladasYRespuesta) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    using mensajes::ComandoCola;
    struct Bacch {
        float angulo, distancia, gamma;
    };
    // bacch holds the values expected in a queued ConfigurarBacch. modo_encolado is the expected
    // ConmutarCrossfeed mode, or none when no switch is queued. modo and nombre are what the JSON
    // reply reports. In the first case, angle 75, distance 0.2 and gamma 20 come back as 60, 0.5
    // and 12. A query with only an angle still queues Bacch with distance 1.5 and gamma 6.
    struct Caso {
        std::string metodo, objetivo, cuerpo;
        std::optional<Bacch> bacch;
        std::optional<int> modo_encolado;
        int modo;
        std::string nombre;
    } casos[] = {
        {"GET", "/api/inmersivo?modo=1&angulo=75&distancia=0.2&gamma=20", "", Bacch{60.0f, 0.5f, 12.0f}, 1, 1,
         "BACCH 3D Parlantes (XTC 180°)"},
        {"GET", "/api/inmersivo?angulo=45", "", Bacch{45.0f, 1.5f, 6.0f}, std::nullopt, 0, "Bypass Directo (Bit-Perfect 1:1)"},
        {"POST", "/api/crossfeed", "{\"modo\":3}", std::nullopt, 3, 3, "Crossfeed Estudio Linkwitz (-4.5 dB)"},
        {"POST", "/api/crossfeed", "", std::nullopt, 0, 0, "Bypass Directo (Bit-Perfect 1:1)"},
        {"GET", "/api/crossfeed?modo=9", "", std::nullopt, 9, 9, "Bypass Directo (Bit-Perfect 1:1)"},
        {"GET", "/api/crossfeed?modo=2", "", std::nullopt, 2, 2, "Auriculares 3D Holográfico (Woodworth Anti-IHL)"},
        {"GET", "/api/inmersivo?modo=+4", "", std::nullopt, 4, 4, "Inmersión Sala Sinfónica (3D Reflexiones)"},
        {"GET", "/api/crossfeed?modo=300", "", std::nullopt, 0, 0, "Bypass Directo (Bit-Perfect 1:1)"},
        // Un "modo=" que no se lee da 0 sin mirar el JSON.
        {"POST", "/api/crossfeed?modo=abc", "{\"modo\":2}", std::nullopt, 0, 0, "Bypass Directo (Bit-Perfect 1:1)"},
        {"POST", "/api/inmersivo", "{\"modo\": 1, \"gamma\": 2}", Bacch{30.0f, 1.5f, 3.0f}, 1, 1,
         "BACCH 3D Parlantes (XTC 180°)"},
        {"GET", "/api/crossfeed", "", std::nullopt, std::nullopt, 0, "Bypass Directo (Bit-Perfect 1:1)"},
    };
    // Mode 9 is queued as 9 yet named as bypass, while mode 300 is queued and reported as 0.
    for (const auto& c : casos) {
        const std::string r = c.metodo == "GET" ? get(s->estado.puerto, c.objetivo)
                                                : post(s->estado.puerto, c.objetivo, c.cuerpo);
        const std::string cuerpo =
            "{\"status\":\"ok\",\"modo\":" + std::to_string(c.modo) + ",\"nombre\":\"" + c.nombre + "\"}";
        // The reply headers here have no Allow-Methods line, unlike the circadian route.
        EXPECT_EQ(r, "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                         std::to_string(cuerpo.size()) +
                         "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n" + cuerpo)
            << c.metodo << " " << c.objetivo;
        // The queue is drained after every case so one request's commands cannot be counted
        // against the next.
        auto v = vaciar(*s->cola);
        std::size_t i = 0;
        // When both commands are present, the Bacch configuration is expected first and the
        // crossfeed switch second, so index i advances in that order.
        if (c.bacch) {
            ASSERT_LT(i, v.size()) << c.objetivo;
            const auto* b = v[i++].como<ComandoCola::ConfigurarBacch>();
            ASSERT_TRUE(b) << c.objetivo;
            EXPECT_EQ(b->angulo, c.bacch->angulo) << c.objetivo;
            EXPECT_EQ(b->distancia, c.bacch->distancia) << c.objetivo;
            EXPECT_EQ(b->gamma, c.bacch->gamma) << c.objetivo;
        }
        if (c.modo_encolado) {
            ASSERT_LT(i, v.size()) << c.objetivo;
            const auto* m = v[i++].como<ComandoCola::ConmutarCrossfeed>();
            ASSERT_TRUE(m) << c.objetivo;
            EXPECT_EQ(m->modo, *c.modo_encolado) << c.objetivo;
        }
        // Nothing beyond the expected commands may have been queued.
        EXPECT_EQ(v.size(), i) << c.metodo << " " << c.objetivo;
    }
}
