// El registro de telemetría: captura del osciloscopio, copia del espectro y el
// texto de "/api/telemetria".
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "comun/consola.h"
#include "mensajes/evento_sistema.h"
#include "remoto/ayudantes_http.h"
#include "remoto/nervio_sistema.h"
#include "remoto/organo_telemetria.h"

namespace ridazer::remoto {
namespace {

// Joins n copies of valor with commas and no trailing comma. For example, repetir("0.000", 3)
// gives "0.000,0.000,0.000", and n = 0 gives an empty string.
std::string repetir(std::string_view valor, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) s.push_back(',');
        s.append(valor);
    }
    return s;
}

// El texto de un registro recién creado, con los campos de red dados (los de
// omisión, o los que la sonda copia a los 3 s).
struct Red {
    bool malla = false;
    std::string ip_malla, tipo_vpn = "Ninguna", ip_lan = "127.0.0.1", nombre = "ridazer";
};
// Builds the exact text of a new register, including key order and decimal places. It has 512 wave
// points and 48 bands at 0.000 and an empty message list; only the network fields vary.
std::string texto_registro_nuevo(const Red& red = {}) {
    return "{\"pico_l\": 0.0000, \"pico_r\": 0.0000, \"graves\": 0.0000, \"medios\": 0.0000, \"agudos\": 0.0000, "
           "\"tiempo\": 0.00, \"duracion\": 0.00, \"reproduciendo\": false, \"fin_de_pista\": false, "
           "\"bit_perfect\": true, \"modo_exclusivo\": true, \"dac_sr\": 44100, \"dac_bits\": 32, "
           "\"pcore_audio\": 4, \"pcore_dac\": 6, \"pista_idx\": 0, \"pista_id\": 0, \"tailscale_activo\": " +
           std::string(red.malla ? "true" : "false") + ", \"ip_tailscale\": \"" + red.ip_malla + "\", \"tipo_vpn\": \"" +
           red.tipo_vpn + "\", \"ip_lan\": \"" + red.ip_lan + "\", \"magic_dns\": \"" + red.nombre +
           "\", "
           "\"locucion_activa\": false, \"ducking_factor\": 1.00, \"modo_doble_bandeja\": false, "
           "\"deck_b_cargado\": false, \"deck_b_reproduciendo\": false, \"deck_b_tiempo\": 0.00, "
           "\"deck_b_duracion\": 0.00, \"crossfader\": 0.50, \"es_lossy\": false, \"topologia_sala\": 0, "
           "\"modo_inmersivo\": 0, \"correlacion_fase\": 1.000, \"iacc\": 0.000, \"asw\": 0.0, "
           "\"cue_activo\": false, \"cue_pista_id\": -1, \"cue_tiempo\": 0.00, \"cue_duracion\": 0.00, "
           "\"modo_ruteo_cue\": 0, \"onda\": [" +
           repetir("0.000", 512) + "], \"espectro\": [" + repetir("0.000", 48) + "], \"mensajes\": []}";
}

TEST(TextoTelemetria, RegistroNuevoByteAByte) {
    auto e = crear_estado_telemetria();
    const std::string esperado = texto_registro_nuevo();
    // The second argument is written as pista_idx, and the third is inserted verbatim as the
    // mensajes array.
    const std::string texto = texto_telemetria(*e, 0, "[]");
    EXPECT_EQ(texto, esperado);
    auto j = nlohmann::ordered_json::parse(texto);
    // Parsing confirms that the text is valid JSON with 44 keys, 512 wave points and 48 bands.
    EXPECT_EQ(j.size(), 44u);
    EXPECT_EQ(j["onda"].size(), 512u);
    EXPECT_EQ(j["espectro"].size(), 48u);
}

TEST(TextoTelemetria, ValoresEscritosConSusDecimales) {
    EstadoTelemetria e;
    e.pico_l = 0.123456f;
    e.tiempo = 61.239f;
    e.asw = 37.26f;
    e.deck_b_reproduciendo = true;  // sólo el deck B suena
    e.pista_id = -2;
    e.topologia_sala = 3;
    e.ip_lan.escribir("192.168.1.20");
    e.magic_dns.escribir("mi\"equipo");  // un texto raro no rompe el JSON
    e.espectro[0] = 0.5f;
    e.onda[511] = -0.25f;
    e.iacc = std::nanf("");
    // Each field keeps its own precision: pico_l has four decimals (0.123456 → 0.1235), tiempo two
    // (61.239 → 61.24) and asw one (37.26 → 37.3). Wave and spectrum values have three, and a NaN
    // iacc is written as null.
    const std::string t = texto_telemetria(e, 7, R"([{"codigo":"X"}])");
    EXPECT_NE(t.find("\"pico_l\": 0.1235, "), std::string::npos);
    EXPECT_NE(t.find("\"tiempo\": 61.24, "), std::string::npos);
    EXPECT_NE(t.find("\"asw\": 37.3, "), std::string::npos);
    EXPECT_NE(t.find("\"reproduciendo\": true, "), std::string::npos);
    EXPECT_NE(t.find("\"pista_idx\": 7, \"pista_id\": -2, "), std::string::npos);
    EXPECT_NE(t.find("\"topologia_sala\": 3, "), std::string::npos);
    EXPECT_NE(t.find("\"ip_lan\": \"192.168.1.20\", "), std::string::npos);
    EXPECT_NE(t.find("\"iacc\": null, "), std::string::npos);
    EXPECT_NE(t.find("\"espectro\": [0.500,0.000,"), std::string::npos);
    // onda[511] is the last wave element, so it sits right before the spectrum key.
    EXPECT_NE(t.find(",-0.250], \"espectro\""), std::string::npos);
    EXPECT_NE(t.find("\"mensajes\": [{\"codigo\":\"X\"}]}"), std::string::npos);
    auto j = nlohmann::json::parse(t);
    // The quote inside magic_dns must be escaped, or this parse would fail.
    EXPECT_EQ(j["magic_dns"], "mi\"equipo");
}

TEST(TextoTelemetria, OndaOcupadaDaListaVaciaYRespuestaCompleta) {
    EstadoTelemetria e;
    std::string t;
    {
        std::lock_guard<std::mutex> g(e.cerrojo_onda);
        // The join runs while this thread still holds cerrojo_onda, so a texto_telemetria that
        // waited for the lock would hang the test. Instead it writes an empty onda and still gives
        // all 44 keys.
        std::thread([&] { t = texto_telemetria(e, 0, "[]"); }).join();
    }
    EXPECT_NE(t.find("\"onda\": [], \"espectro\": [0.000,"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(t).size(), 44u);
}

TEST(RutaTelemetria, ContestaElRegistroCompartidoYElIndice) {
    auto servidor = pruebas::arrancar_servidor_prueba();
    ASSERT_NE(servidor, nullptr);
    servidor->estado.telemetria->pista_id = 9;
    servidor->estado.telemetria->crossfader = 0.25f;
    servidor->estado.indice_pista->store(3);
    const std::string r = pruebas::get(servidor->estado.puerto, "/api/telemetria");
    const std::string cuerpo = pruebas::cuerpo_de(r);
    // The response must begin with the status line, the JSON content type and a Content-Length
    // equal to the length of the body received.
    EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: " +
                          std::to_string(cuerpo.size()) + "\r\n",
                      0),
              0u)
        << r.substr(0, 200);
    auto j = nlohmann::ordered_json::parse(cuerpo);
    EXPECT_EQ(j.size(), 44u);
    EXPECT_EQ(j["pista_id"], 9);
    // pista_idx comes from the server's shared indice_pista, which was set to 3 above.
    EXPECT_EQ(j["pista_idx"], 3);
    EXPECT_EQ(j["crossfader"], 0.25);
    EXPECT_TRUE(j["mensajes"].is_array());
}

TEST(RutaTelemetria, RegistroNuevoByteAByteYLosAvisosUnaSolaVez) {
    auto servidor = pruebas::arrancar_servidor_prueba(false);
    ASSERT_NE(servidor, nullptr);
    ASSERT_NE(servidor->estado.eventos, nullptr);
    // A los 3 s la sonda copia lo que ve de la red: cualquiera de los dos textos vale.
    Red sondeada;
    {
        // The probe's fields are read under its mutex. Because the probe may copy them into the
        // register at 3 s, the body can match either the defaults or this snapshot.
        std::lock_guard<std::mutex> g(servidor->estado.sonda->mutex);
        const auto& s = servidor->estado.sonda->sonda;
        sondeada = Red{s.malla_activa, s.ip_malla.value_or(""), s.nombre_malla, s.ip_lan, s.nombre_equipo};
    }
    const std::string nuevo = pruebas::cuerpo_de(pruebas::get(servidor->estado.puerto, "/api/telemetria"));
    EXPECT_TRUE(nuevo == texto_registro_nuevo() || nuevo == texto_registro_nuevo(sondeada)) << nuevo.substr(0, 700);

    // Un aviso Info no escribe nada; uno de advertencia, una línea en stderr.
    auto& canal = *servidor->estado.eventos;
    // Capture starts before emitting so that the warning's stderr line can be checked.
    comun::CapturaConsola consola;
    emitir_evento(canal, mensajes::CanalEvento::LoungeDj, mensajes::NivelEvento::Info, "CROSSFADER_MOVIDO",
                  "Crossfader ajustado a 50%");
    emitir_evento_texto(canal, mensajes::CanalEvento::Hardware, mensajes::NivelEvento::Advertencia, "DAC_PERDIDO",
                        "Se fue \"el\" DAC\ny volvió");
    EXPECT_FALSE(consola.contiene("CROSSFADER_MOVIDO")) << consola.todo();
    // The warning line shows the code, the description and the channel, with the quotes and
    // newline of the description kept as they are.
    EXPECT_TRUE(consola.contiene(comun::Flujo::Error,
                                 "⚠️ [Nervio Emisión - DAC_PERDIDO] Se fue \"el\" DAC\ny volvió: Hardware"));

    const std::string con = pruebas::cuerpo_de(pruebas::get(servidor->estado.puerto, "/api/telemetria"));
    auto j = nlohmann::ordered_json::parse(con);
    ASSERT_EQ(j.size(), 44u);
    const auto& m = j["mensajes"];
    ASSERT_EQ(m.size(), 2u) << con.substr(con.find("\"mensajes\""));
    // Only the part before timestamp_ms is compared, because that value comes from the clock.
    EXPECT_EQ(m[0].dump().substr(0, m[0].dump().find("\"timestamp_ms\"")),
              R"({"canal":"LoungeDj","nivel":"Info","codigo":"CROSSFADER_MOVIDO","descripcion":"Crossfader ajustado a 50%",)");
    EXPECT_EQ(m[1]["canal"], "Hardware");
    EXPECT_EQ(m[1]["nivel"], "Advertencia");
    EXPECT_EQ(m[1]["descripcion"], "Se fue \"el\" DAC\ny volvió");
    // The stamp must lie above a fixed millisecond floor, so it cannot have been left at zero.
    EXPECT_GT(m[0]["timestamp_ms"].get<std::uint64_t>(), 1'600'000'000'000u);
    // Ya entregados: la petición siguiente no los repite.
    const std::string despues = pruebas::cuerpo_de(pruebas::get(servidor->estado.puerto, "/api/telemetria"));
    // Reading the register hands over the queued events, so the next request gets an empty list.
    EXPECT_NE(despues.find("\"mensajes\": []}"), std::string::npos) << despues.substr(despues.size() - 100);
}

TEST(AvisosJson, ArregloCompactoEnOrdenYEscapado) {
    EXPECT_EQ(mensajes::serializar_eventos({}), "[]");
    std::vector<mensajes::EventoSistema> v(2);
    v[0].descripcion = "Crossfader ajustado a 50%";
    v[0].codigo = "CROSSFADER_MOVIDO";
    v[0].timestamp_ms = 1765700000123;
    v[0].nivel = mensajes::NivelEvento::Info;
    v[0].canal = mensajes::CanalEvento::LoungeDj;
    v[1].descripcion = "comillas \" barra \\ salto \n tab \t <b> ñ";
    v[1].codigo = "X";
    v[1].nivel = mensajes::NivelEvento::ErrorCritico;
    v[1].canal = mensajes::CanalEvento::Audio;
    // Events keep vector order, with keys canal, nivel, codigo, descripcion and timestamp_ms.
    // Quote, backslash, newline and tab are escaped while <b> and ñ pass through, and an unset
    // timestamp is written as 0.
    EXPECT_EQ(mensajes::serializar_eventos(v),
              R"([{"canal":"LoungeDj","nivel":"Info","codigo":"CROSSFADER_MOVIDO","descripcion":"Crossfader ajustado a 50%","timestamp_ms":1765700000123},)"
              R"({"canal":"Audio","nivel":"ErrorCritico","codigo":"X","descripcion":"comillas \" barra \\ salto \n tab \t <b> ñ","timestamp_ms":0}])");
    // Un texto que no es UTF-8 no se puede escribir: quien llama pone "[]".
    v[1].descripcion = "roto \xff";
    // A single invalid byte makes the whole array fail instead of being replaced.
    EXPECT_FALSE(mensajes::serializar_eventos(v).has_value());
}

// Sample i is amplitud·sin(2π·hz·i/sr). At 1 kHz and 44.1 kHz, one period is 44.1 samples.
std::vector<float> seno(double hz, double sr, float amplitud, std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitud * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / sr));
    return x;
}

TEST(Osciloscopio, MenosDe512MuestrasNoCambiaNada) {
    EstadoTelemetria e;
    e.onda.fill(0.7f);
    std::vector<float> x(511, 0.3f);
    // With 511 samples, one short of a full 512-point capture, the previous wave stays as it was.
    capturar_osciloscopio(e, x);
    for (float v : e.onda) ASSERT_EQ(v, 0.7f);
}

TEST(Osciloscopio, DisparoEnElPrimerCruceAscendente) {
    EstadoTelemetria e;  // 44.100 Hz
    // Un seno de 1 kHz con fase de 90°: empieza arriba, baja del umbral y el
    // primer cruce ascendente por cero llega hacia la muestra 33.
    std::vector<float> x(1024);
    // cos(2π·1000·i/44100) rises through zero three quarters of a period in, at about 33.1, so
    // x[33] is negative and x[34] is the first non-negative sample.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * static_cast<float>(std::cos(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100.0));
    capturar_osciloscopio(e, x);
    std::size_t j = 0;
    // The test finds the crossing with the same rule (previous below zero, current at or above it)
    // within the first 384 samples. It expects the 512 points to be copied from there.
    for (std::size_t k = 1; k < 384; ++k)
        if (x[k - 1] < 0.0f && x[k] >= 0.0f) {
            j = k;
            break;
        }
    ASSERT_GT(j, 0u);
    ASSERT_LT(j, 384u);
    for (std::size_t k = 0; k < PUNTOS_ONDA; ++k) ASSERT_EQ(e.onda[k], x[j + k]) << k;
}

TEST(Osciloscopio, SenalDebilOSilencioEmpiezaEnCero) {
    EstadoTelemetria e;
    auto x = seno(1000.0, 44100.0, 0.015f, 1024);  // pico 0,015: no se busca disparo
    for (std::size_t i = 0; i < 20; ++i) x[i] = 0.01f;
    // The weak sine's own rising crossing would come about one period in, near sample 45. A
    // capture that matches x from index 0 therefore shows that no trigger was searched.
    capturar_osciloscopio(e, x);
    for (std::size_t k = 0; k < PUNTOS_ONDA; ++k) ASSERT_EQ(e.onda[k], x[k]);
}

TEST(Osciloscopio, A192kHzUnaDeCadaCuatroYCerosDesdeElPunto256) {
    EstadoTelemetria e;
    e.dac_sr = 192000;
    auto x = seno(1000.0, 192000.0, 0.8f, 1024);
    capturar_osciloscopio(e, x);
    // At 192 kHz only every fourth sample is taken, so 1024 input samples fill 256 points and the
    // other 256 stay at zero.
    for (std::size_t k = 0; k < 256; ++k) ASSERT_EQ(e.onda[k], x[k * 4]) << k;
    for (std::size_t k = 256; k < PUNTOS_ONDA; ++k) ASSERT_EQ(e.onda[k], 0.0f) << k;
}

TEST(Osciloscopio, OndaOcupadaSeSalta) {
    EstadoTelemetria e;
    std::vector<float> x(1024, 0.4f);
    {
        std::lock_guard<std::mutex> g(e.cerrojo_onda);
        // As with the text, the join runs under the held lock, so the capture must skip instead of
        // waiting. onda keeps its initial zero until a capture runs with the lock free.
        std::thread([&] { capturar_osciloscopio(e, x); }).join();
    }
    EXPECT_EQ(e.onda[0], 0.0f);
    capturar_osciloscopio(e, x);
    EXPECT_EQ(e.onda[0], 0.4f);
}

TEST(Espectro, CopiaOSaltaSiEstaOcupado) {
    EstadoTelemetria e;
    std::array<float, BANDAS_ESPECTRO> niveles{};
    niveles.fill(0.25f);
    {
        std::lock_guard<std::mutex> g(e.cerrojo_espectro);
        // copiar_espectro follows the same rule. Under a held cerrojo_espectro the copy is
        // skipped, and the next call with the lock free copies the bands, checked here at the last
        // one, index 47.
        std::thread([&] { copiar_espectro(e, niveles); }).join();
    }
    EXPECT_EQ(e.espectro[0], 0.0f);
    copiar_espectro(e, niveles);
    EXPECT_EQ(e.espectro[47], 0.25f);
}

}  // namespace
}  // namespace ridazer::remoto
