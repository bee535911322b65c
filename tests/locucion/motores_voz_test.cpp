/*
 * Tests the voice engines: local synthesis, which tries a Piper script in the voices folder and
 * falls back to a system voice; the choice of system voice from a voice listing; the mapping of
 * voice names to Piper models; and the three cloud calls against a stub HTTP server. Local tests
 * build a fake Piper script in a temporary folder, then check the returned bytes, the console
 * lines and that no file with the "ridazer_pa_" prefix is left behind. Cloud tests read the raw
 * requests the stub recorded and check request lines, headers, bodies and the error texts.
 */
#include "locucion/motores_voz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apoyo/carpeta_temporal.h"
#include "apoyo/servidor_stub_http.h"
#include "comun/consola.h"
#include "locucion/decodificacion_voz.h"

namespace ridazer::locucion {
namespace {

namespace fs = std::filesystem;

// Un guion Piper de mentira: escribe `bytes` bytes en su último argumento (o se cuelga).
std::string guion_piper(int bytes, bool colgarse = false) {
    // The script enforces the argument shape the engine must pass: exactly four arguments after
    // the script name, the second equal to the first plus ".json". It writes its output to the
    // fourth. A failed assert makes Python exit with an error.
    std::string g = "import sys, time\n";
    // With colgarse the script sleeps 60 seconds before anything else, so only a deadline on the
    // child process can end it early.
    if (colgarse) g += "time.sleep(60)\n";
    g += "assert len(sys.argv) == 5\n";
    g += "assert sys.argv[2] == sys.argv[1] + '.json'\n";
    g += "open(sys.argv[4], 'wb').write(b'R' * " + std::to_string(bytes) + ")\n";
    return g;
}

class MotorLocal : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(voces_); }
    // The default model name is the one that both "daniela" and the empty name map to in
    // ModeloPiper.Nombres, so a test that sets no model gets the engine's default model.
    void preparar_piper(const std::string& guion, const std::string& modelo = "es_AR-daniela-high") {
        std::ofstream(voces_ / "sintetizador_piper.py") << guion;
        std::ofstream(voces_ / (modelo + ".onnx")) << "modelo";
    }
    // Lo que queda en la carpeta de voces además del guion y los modelos.
    std::vector<std::string> temporales() {
        std::vector<std::string> r;
        for (const auto& e : fs::directory_iterator(voces_)) {
            const std::string n = e.path().filename().string();
            // rfind at position 0 is a prefix test, so only the engine's temporaries count; the
            // script and the .onnx files never match.
            if (n.rfind("ridazer_pa_", 0) == 0) r.push_back(n);
        }
        return r;
    }
    static bool es_wav_decodificable(const std::string& bytes) {
        // Requiring "RIFF" separates system-voice audio from the fake Piper output, which is all
        // 'R' bytes and so cannot pass.
        return bytes.size() > 100 && bytes.substr(0, 4) == "RIFF" && decodificar_voz(bytes, 48000).ok();
    }

    pruebas::CarpetaTemporal carpeta_;
    // carpeta_ is declared before voces_, so the temporary folder exists by the time voces_ is
    // built from it.
    fs::path voces_ = carpeta_ / "voces_locales";
    OpcionesMotorLocal opciones_;
};

// 101 bytes is one over the threshold, so the Piper output comes back byte for byte and no
// fallback line is printed.
TEST_F(MotorLocal, PiperConMasDeCienBytesGanaYNoDejaTemporales) {
    preparar_piper(guion_piper(101));
    comun::CapturaConsola consola;
    auto r = sintetizar_local("Hola sala", "daniela", voces_, opciones_);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(*r == std::string(101, 'R')) << r->size() << " bytes";
    EXPECT_TRUE(consola.contiene(
        comun::Flujo::Salida,
        "🎙️ [Megafonía Hi-Fi] Sintetizando con voz neural local es_AR-daniela-high (Modismo rioplatense/castellano)..."));
    EXPECT_FALSE(consola.contiene("[Megafonía Respaldo]"));
    EXPECT_TRUE(temporales().empty());
}

// Exactly 100 bytes is rejected, so the result must come from the system voice even though the
// Hi-Fi line was already printed. An empty voice name shows as "..." in the fallback message.
TEST_F(MotorLocal, CienBytesPasaALaVozDelSistema) {
    preparar_piper(guion_piper(100));
    comun::CapturaConsola consola;
    auto r = sintetizar_local("Hola sala", "", voces_, opciones_);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(es_wav_decodificable(*r));
    EXPECT_TRUE(consola.contiene("[Megafonía Hi-Fi]"));
    EXPECT_TRUE(consola.contiene(comun::Flujo::Salida,
                                 "🎙️ [Megafonía Respaldo] Sintetizando con voz básica de Windows: ..."));
    EXPECT_TRUE(temporales().empty());
}

// A model file without the script skips Piper completely. The requested name is passed to the
// system-voice message unchanged.
TEST_F(MotorLocal, SinGuionNoHayLineaHiFi) {
    std::ofstream(voces_ / "es_AR-daniela-high.onnx") << "modelo";
    comun::CapturaConsola consola;
    auto r = sintetizar_local("Bienvenidos a la sala principal", "es_AR-daniela-high", voces_, opciones_);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(es_wav_decodificable(*r));
    EXPECT_FALSE(consola.contiene("[Megafonía Hi-Fi]"));
    EXPECT_TRUE(consola.contiene("voz básica de Windows: es_AR-daniela-high..."));
}

TEST_F(MotorLocal, UnPiperColgadoSeMataYSigueElPasoSiguiente) {
    preparar_piper(guion_piper(5000, true));
    // With a 400 ms child deadline the sleeping script must be killed. The 20 s bound only shows
    // the engine did not wait out the 60 s sleep, and the temporaries must still be removed after
    // the kill.
    opciones_.plazo_hijo = std::chrono::milliseconds(400);
    const auto inicio = std::chrono::steady_clock::now();
    auto r = sintetizar_local("Aviso del salón principal.", "", voces_, opciones_);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(es_wav_decodificable(*r));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));
    EXPECT_TRUE(temporales().empty());
}

// The "win:" prefix goes straight to the system voice, and the message shows the name without the
// prefix, even though a script and a model exist.
TEST_F(MotorLocal, VozWinYNombresQueNoSonModelo) {
    preparar_piper(guion_piper(500));
    preparar_piper(guion_piper(500), "x");
    comun::CapturaConsola consola;
    auto r = sintetizar_local("Hola", "win:Sabina", voces_, opciones_);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(es_wav_decodificable(*r));
    EXPECT_FALSE(consola.contiene("[Megafonía Hi-Fi]"));
    EXPECT_TRUE(consola.contiene("voz básica de Windows: Sabina..."));
    // Una ruta en el nombre de voz no llega a Piper.
    auto r2 = sintetizar_local("Hola", "../voces_locales/x", voces_, opciones_);
    ASSERT_TRUE(r2.ok());
    // The "x" model exists and would yield 500 'R' bytes, so a different result shows the
    // path-shaped name was never used as a model.
    EXPECT_TRUE(*r2 != std::string(500, 'R'));
}

// With both interpreter paths pointing nowhere, every engine fails, the generic error comes back,
// and no temporaries are left.
TEST_F(MotorLocal, SinNingunMotorDaSuError) {
    opciones_.python = "/nonexistent/python3";
    opciones_.espeak = "/nonexistent/espeak-ng";
    preparar_piper(guion_piper(500));
    auto r = sintetizar_local("Hola", "", voces_, opciones_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No se pudo sintetizar voz localmente con ninguno de los motores");
    EXPECT_TRUE(temporales().empty());
    // Sin carpeta de voces posible (un archivo en su lugar): el texto no se escribe.
    std::ofstream(carpeta_ / "estorbo") << "x";
    // A regular file in place of the voices folder makes writing the text file fail before any
    // engine runs. Only the message prefix is fixed.
    auto r3 = sintetizar_local("Hola", "", carpeta_ / "estorbo", opciones_);
    ASSERT_FALSE(r3.ok());
    EXPECT_EQ(r3.error().rfind("Error escribiendo archivo temporal de texto: ", 0), 0u) << r3.error();
}

// The listing has the espeak-ng table layout. An empty name or "Predeterminada" gives "es-419". A
// name matching a VoiceName or Language cell, ignoring case, returns that row's File cell, and a
// File value itself is returned unchanged.
TEST(VozSistema, NombresPedidos) {
    const std::string lista =
        "Pty Language       Age/Gender VoiceName          File                 Other Languages\n"
        " 5  es              --/M      Spanish_(Spain)    roa/es               \n"
        " 5  es-419          --/M      Spanish_(Latin_America) roa/es-419           (es-mx 6)(es 6)\n"
        " 7  es-mx           --/M      mexican-mbrola-1   mb/mb-mx1            (es 8)\n";
    EXPECT_EQ(voz_sistema_para("", lista), "es-419");
    EXPECT_EQ(voz_sistema_para("Predeterminada", lista), "es-419");
    EXPECT_EQ(voz_sistema_para("SPANISH_(SPAIN)", lista), "roa/es");
    EXPECT_EQ(voz_sistema_para("Es-419", lista), "roa/es-419");
    EXPECT_EQ(voz_sistema_para("mb/mb-mx1", lista), "mb/mb-mx1");
    // Literal: ni patrones ni fragmentos.
    EXPECT_EQ(voz_sistema_para("Spanish.*", lista), "es-419");
    EXPECT_EQ(voz_sistema_para("Sabina", lista), "es-419");
    // A header word is not taken as a voice, so the header row is never a match.
    EXPECT_EQ(voz_sistema_para("Language", lista), "es-419");
}

// Short names expand to full model names and full names pass through. Anything with a slash,
// backslash, drive colon, ".." or a blank gives no model.
TEST(ModeloPiper, Nombres) {
    EXPECT_EQ(modelo_piper(""), "es_AR-daniela-high");
    EXPECT_EQ(modelo_piper("daniela"), "es_AR-daniela-high");
    EXPECT_EQ(modelo_piper("dave"), "es_ES-davefx-medium");
    EXPECT_EQ(modelo_piper("es_MX-claude-high"), "es_MX-claude-high");
    for (const char* malo : {"../x", "a/b", "c:x", "a\\b", "..", "voz con blanco"})
        EXPECT_FALSE(modelo_piper(malo).has_value()) << malo;
}

class Nube : public ::testing::Test {
protected:
    // All three service addresses point at one stub, so requests from every engine end up in a
    // single recorded list.
    DireccionesVoz direcciones() const { return {stub_.base(), stub_.base(), stub_.base()}; }
    pruebas::ServidorStubHttp stub_;
};

TEST_F(Nube, LecturaEnvioYLimiteDeCienBytes) {
    // The stub answers with the last status and body it was given. A 99-byte answer is refused as
    // empty or blocked and a 100-byte one is accepted, so the free neural service needs at least
    // 100 bytes.
    stub_.responder(200, std::string(99, 'm'));
    auto corto = sintetizar_neural_gratuito("Pan & <vino>", "", std::string("0123456789ABCDEF0123456789ABCDEF"),
                                            direcciones());
    ASSERT_FALSE(corto.ok());
    EXPECT_EQ(corto.error(), "Respuesta de voz neural vacía o bloqueada");
    stub_.responder(200, std::string(100, 'm'));
    auto justo = sintetizar_neural_gratuito("Hola", "es-AR-ElenaNeural", std::string("ABCDEF0123456789ABCDEF0123456789"),
                                            direcciones());
    ASSERT_TRUE(justo.ok()) << justo.error();
    EXPECT_EQ(justo->size(), 100u);
    const auto p = stub_.peticiones();
    ASSERT_EQ(p.size(), 2u);
    // The token is sent in the query string. An empty voice falls back to a default neural voice,
    // and the text is XML-escaped inside the SSML: "&" becomes "&amp;" and angle brackets become
    // "&lt;" and "&gt;".
    EXPECT_EQ(p[0].rfind("POST /consumer/speech/synthesize/readaloud/edge/v1?TrustedClientToken="
                         "0123456789ABCDEF0123456789ABCDEF HTTP/1.1\r\n",
                         0),
              0u)
        << p[0];
    EXPECT_NE(p[0].find("Content-Type: application/ssml+xml\r\n"), std::string::npos);
    EXPECT_NE(p[0].find("X-MSEdge-OutputFormat: audio-24khz-48kbitrate-mono-mp3\r\n"), std::string::npos);
    EXPECT_NE(p[0].find("User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64)"), std::string::npos);
    EXPECT_NE(p[0].find("<voice name='es-AR-TomasNeural'><prosody pitch='+0Hz' rate='+0%'>Pan &amp; &lt;vino&gt;"
                        "</prosody></voice></speak>"),
              std::string::npos)
        << p[0];
    EXPECT_NE(p[1].find("<voice name='es-AR-ElenaNeural'>"), std::string::npos);
    // Sin ficha o sin dirección no se pide nada.
    EXPECT_FALSE(sintetizar_neural_gratuito("Hola", "", std::nullopt, direcciones()).ok());
    // An empty address for the service, like a missing token, fails before any request; the count
    // staying at 2 proves neither call reached the stub.
    EXPECT_FALSE(sintetizar_neural_gratuito("Hola", "", std::string("ABCD"), {stub_.base(), stub_.base(), {}}).ok());
    EXPECT_EQ(stub_.peticiones().size(), 2u);
}

TEST_F(Nube, OpenAiYElevenLabsMandanSuCuerpoYSusCabeceras) {
    stub_.responder(200, "mp3");
    // Both paid services are checked for path, auth header and exact JSON body. The quotes in the
    // input must arrive JSON-escaped.
    auto o = sintetizar_openai("Dijo \"hola\"", "", "sk-secreta", direcciones());
    ASSERT_TRUE(o.ok()) << o.error();
    EXPECT_EQ(*o, "mp3");  // cualquier tamaño vale
    auto e = sintetizar_elevenlabs("Hola", "", "xi-secreta", direcciones());
    ASSERT_TRUE(e.ok()) << e.error();
    const auto p = stub_.peticiones();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].rfind("POST /v1/audio/speech HTTP/1.1\r\n", 0), 0u) << p[0];
    EXPECT_NE(p[0].find("Authorization: Bearer sk-secreta\r\n"), std::string::npos);
    EXPECT_NE(p[0].find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(p[0].find(R"({"model":"tts-1-hd","input":"Dijo \"hola\"","voice":"onyx","response_format":"mp3"})"),
              std::string::npos)
        << p[0];
    // An empty voice id puts a fixed default id in the request path.
    EXPECT_EQ(p[1].rfind("POST /v1/text-to-speech/89p93Qtw9WghPz7veFGN HTTP/1.1\r\n", 0), 0u) << p[1];
    EXPECT_NE(p[1].find("xi-api-key: xi-secreta\r\n"), std::string::npos);
    EXPECT_NE(p[1].find(R"({"text":"Hola","model_id":"eleven_multilingual_v2","voice_settings":{"stability":0.5,"similarity_boost":0.85}})"),
              std::string::npos)
        << p[1];
    // Un id de voz con otra ruta no se pide.
    EXPECT_FALSE(sintetizar_elevenlabs("Hola", "../v1/otra", "k", direcciones()).ok());
    // The count is unchanged, so the path-shaped id was refused before any request was sent.
    EXPECT_EQ(stub_.peticiones().size(), 2u);
}

TEST_F(Nube, ErroresDeEstadoYDeConexion) {
    // A 500 status is an error for both services, whatever the body size, and each message carries
    // its own service prefix and the status code.
    stub_.responder(500, std::string(300, 'x'));
    auto o = sintetizar_openai("Hola", "", "k", direcciones());
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.error(), "Error en API OpenAI: estado HTTP 500");
    auto n = sintetizar_neural_gratuito("Hola", "", std::string("ABCD"), direcciones());
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.error(), "Fallo al conectar con servicio neural gratuito: estado HTTP 500");
    // Un puerto cerrado del bucle local.
    DireccionesVoz cerrado{"http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9"};
    auto e = sintetizar_elevenlabs("Hola", "", "k", cerrado);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().rfind("Error en API ElevenLabs: ", 0), 0u);
}

}  // namespace
}  // namespace ridazer::locucion
