// "/api/sonar_acorde" por el bucle local: el acorde pedido (o las cuerdas al
// aire) rasgueado a la frecuencia actual de la salida llega a la cola como una
// locución estéreo, y la respuesta es siempre la misma.
#include <gtest/gtest.h>

#include <cmath>

#include "ayudantes_http.h"
#include "mensajes/actividad.h"
#include "musica/acordes.h"
#include "musica/sintetizador_karplus_strong.h"
#include "remoto/organo_lirico_musical.h"

namespace ridazer::pruebas {
namespace {

using mensajes::ComandoCola;

constexpr std::string_view RESPUESTA = R"({"ok":true,"algoritmo":"Karplus-Strong Physical Modeling"})";

struct Servidor {
    std::shared_ptr<mensajes::ColaComandos> cola = mensajes::crear_cola_comandos();
    remoto::EstadoRemoto estado;
};

// Un servidor cuya salida va a `frecuencia` (0: sin servicio de frecuencia).
std::unique_ptr<Servidor> arrancar(std::uint32_t frecuencia) {
    auto s = std::make_unique<Servidor>();
    remoto::EntradaServidorHttp e;
    e.puerto_base = 0;
    e.cola_comandos = s->cola;
    if (frecuencia != 0) e.servicios.frecuencia_salida = [frecuencia] { return frecuencia; };
    auto r = remoto::iniciar_servidor_http(std::move(e));
    if (!r) return nullptr;
    s->estado = std::move(r).valor();
    return s;
}

// El acorde de referencia, tal como lo hace el sintetizador.
std::vector<float> estereo_esperado(std::vector<double> frecuencias, std::uint8_t art, std::uint8_t cuerpo,
                                    std::uint32_t tasa) {
    musica::ParametrosRasgueo p;
    p.frecuencias = std::move(frecuencias);
    p.articulacion = art;
    p.perfil_cuerpo = cuerpo;
    p.duracion_s = art == 1 ? 2.6 : 2.2;
    p.frecuencia_muestreo = tasa;
    const auto mono = musica::rasguear_acorde(p);
    std::vector<float> e(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i) e[2 * i] = e[2 * i + 1] = mono[i];
    return e;
}

std::vector<double> al_aire() { return {musica::CUERDAS_AL_AIRE_HZ.begin(), musica::CUERDAS_AL_AIRE_HZ.end()}; }

// Pide la ruta y devuelve la locución encolada (comprueba la respuesta fija).
ComandoCola::EmitirLocucion pedir(Servidor& s, std::string_view objetivo) {
    const std::string r = get(s.estado.puerto, objetivo);
    EXPECT_NE(r.find("HTTP/1.1 200 OK"), std::string::npos) << objetivo;
    EXPECT_EQ(cuerpo_de(r), RESPUESTA) << objetivo;
    auto v = vaciar(*s.cola);
    if (v.size() != 1 || !v[0].es<ComandoCola::EmitirLocucion>()) {
        ADD_FAILURE() << objetivo << ": se esperaba una sola locución";
        return {};
    }
    return *v[0].como<ComandoCola::EmitirLocucion>();
}

TEST(SonarAcorde, SinParametrosSuenanLasCuerdasAlAireALaFrecuenciaDeLaSalida) {
    auto s = arrancar(48000);
    ASSERT_TRUE(s);
    mensajes::ULTIMA_ACTIVIDAD_MS.store(0);
    mensajes::ACTIVIDAD_RECIENTE.store(0);
    const auto l = pedir(*s, "/api/sonar_acorde");
    EXPECT_EQ(l.frecuencia_hz, 48000u);
    EXPECT_EQ(l.muestras.size(), 2u * 105600u);
    EXPECT_EQ(l.muestras, estereo_esperado(al_aire(), 0, 0, 48000));
    EXPECT_GT(mensajes::ULTIMA_ACTIVIDAD_MS.load(), 0u);
    EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), 1u);

    // Un acorde desconocido también suena al aire.
    EXPECT_EQ(pedir(*s, "/api/sonar_acorde?acorde=Xyz").muestras, l.muestras);

    // Sin frecuencia de salida conocida: 44.100 Hz, 97.020 cuadros.
    auto t = arrancar(0);
    ASSERT_TRUE(t);
    const auto a = pedir(*t, "/api/sonar_acorde");
    EXPECT_EQ(a.frecuencia_hz, 44100u);
    EXPECT_EQ(a.muestras.size(), 194040u);
}

TEST(SonarAcorde, ElAcordeLaArticulacionYLaCaja) {
    auto s = arrancar(48000);
    ASSERT_TRUE(s);
    const auto sol7 = pedir(*s, "/api/sonar_acorde?acorde=sol7");
    EXPECT_EQ(pedir(*s, "/api/sonar_acorde?acorde=%20Sol7%20").muestras, sol7.muestras);
    EXPECT_EQ(sol7.muestras, estereo_esperado(*musica::frecuencias_acorde("SOL7"), 0, 0, 48000));

    // La forma que manda la página: arpegio de 2,6 s con la caja 2.
    const auto am = pedir(*s, "/api/sonar_acorde?acorde=Am&art=1&cuerpo=2");
    EXPECT_EQ(am.muestras.size(), 2u * 124800u);
    EXPECT_EQ(am.muestras, estereo_esperado(*musica::frecuencias_acorde("Am"), 1, 2, 48000));

    // Números que no son un octeto: 0.
    EXPECT_EQ(pedir(*s, "/api/sonar_acorde?acorde=Am&art=300&cuerpo=+3").muestras,
              estereo_esperado(*musica::frecuencias_acorde("Am"), 0, 3, 48000));
}

TEST(SonarAcorde, OctetosDeLaPeticion) {
    struct Caso {
        const char* texto;
        std::uint8_t art;
        std::uint8_t cuerpo;
    };
    const std::vector<Caso> casos{
        {"GET /api/sonar_acorde HTTP/1.1", 0, 0},
        {"GET /api/sonar_acorde?art=1&cuerpo=2 HTTP/1.1", 1, 2},
        {"GET /api/sonar_acorde?art=300&cuerpo=+3 HTTP/1.1", 0, 3},
        {"GET /api/sonar_acorde?art=-1&cuerpo=255 HTTP/1.1", 0, 255},
        {"GET /api/sonar_acorde?art=&cuerpo=256 HTTP/1.1", 0, 0},
        {"GET /api/sonar_acorde?art=2x&cuerpo=++1 HTTP/1.1", 0, 0},
        // Sin '&' ni blanco detrás, hasta el final del texto.
        {"art=02", 2, 0},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(remoto::octeto_de_peticion(c.texto, "art="), c.art) << c.texto;
        EXPECT_EQ(remoto::octeto_de_peticion(c.texto, "cuerpo="), c.cuerpo) << c.texto;
    }
}

}  // namespace
}  // namespace ridazer::pruebas
