// El reproductor de verdad, sin pantalla ni dispositivo de sonido: arranca,
// imprime sus banners, sirve por HTTP, atiende el archivo de la línea de
// órdenes, entrega el archivo de una segunda instancia a la primera y termina
// con código 0 ante SIGINT o SIGTERM. Cada prueba usa su propio
// XDG_RUNTIME_DIR, HOME y directorio de trabajo temporales.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../motor/salida_servidor_prueba.h"
#include <nlohmann/json.hpp>

#include "apoyo/programa_prueba.h"
#include "biblioteca/vertebra_optica_cd.h"
#include "comun/texto_utf8.h"
#include "plataforma/unidades_opticas_falsas.h"
#include "nucleo/linea_comandos.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto PLAZO = 90s;  // generoso: máquina de integración cargada

// Cada prueba con su propio entorno aislado.
struct Entorno : ridazer::pruebas::EntornoPrograma {
    Entorno() : EntornoPrograma("binario_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
};
using Proceso = ridazer::pruebas::ProcesoPrograma;

// Para el programa con SIGTERM (debe terminar limpio) y da lo que grabó el
// sumidero, hasta lo último que sonó.
std::vector<float> terminar_y_grabar(Proceso& p, ridazer::pruebas::Grabadora& grabadora) {
    p.senal(SIGTERM);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
    return grabadora.parar_tras_silencio();
}

const std::string LISTO = "Sin pantalla: Do Zevovav sigue sin ventana y sirve su página";

std::string pista_de_prueba() {
    return fs::absolute(fs::path(RIDAZER_FIXTURES) / "flac" / "subset-21_-_samplerate_22050Hz.flac").string();
}

// Una copia de la pista de prueba en la carpeta de música (la biblioteca la
// indexa al arrancar); devuelve la pista original.
std::string pista_en_carpeta_de_musica(const Entorno& entorno) {
    const std::string pista = pista_de_prueba();
    fs::create_directories(entorno.home / "Music");
    fs::copy_file(pista, entorno.home / "Music" / "tema.flac");
    return pista;
}

using ridazer::pruebas::puerto_anunciado;

// ¿Tiene el proceso mapeada una biblioteca cuyo nombre empieza así?
bool biblioteca_cargada(pid_t pid, const std::string& prefijo) {
    std::ifstream mapas("/proc/" + std::to_string(pid) + "/maps");
    std::string linea;
    while (std::getline(mapas, linea))
        if (linea.find("/" + prefijo) != std::string::npos) return true;
    return false;
}

bool espera_biblioteca(pid_t pid, const std::string& prefijo) {
    const auto limite = std::chrono::steady_clock::now() + PLAZO;
    while (!biblioteca_cargada(pid, prefijo)) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string pedir(int puerto, const std::string& ruta, const std::string& cuerpo_post = "") {
    return ridazer::pruebas::pedir_programa(puerto, ruta, cuerpo_post);
}

using ridazer::pruebas::valor_telemetria;

// Espera a que la telemetría muestre la pista sonando (a la frecuencia dada
// del DAC, si se da) con la posición avanzando; deja la última respuesta.
bool espera_sonando(int puerto, std::optional<double> frecuencia, std::string& ultima) {
    const auto limite = std::chrono::steady_clock::now() + PLAZO;
    std::optional<double> tiempo_previo;
    while (std::chrono::steady_clock::now() < limite) {
        ultima = pedir(puerto, "/api/telemetria");
        const auto sonando = valor_telemetria(ultima, "reproduciendo");
        const auto tiempo = valor_telemetria(ultima, "tiempo");
        const auto dac = valor_telemetria(ultima, "dac_sr");
        if (sonando == 1.0 && (!frecuencia || dac == frecuencia) && tiempo) {
            if (tiempo_previo && *tiempo > *tiempo_previo) return true;
            tiempo_previo = tiempo;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Espera a que la posición de la telemetría avance `segundos` desde la actual:
// lo que cuenta es lo que sonó, no el reloj de la prueba (una máquina cargada
// puede dejar al motor atrás).
bool espera_avance(int puerto, double segundos) {
    const auto limite = std::chrono::steady_clock::now() + PLAZO;
    std::optional<double> desde;
    while (std::chrono::steady_clock::now() < limite) {
        const auto tiempo = valor_telemetria(pedir(puerto, "/api/telemetria"), "tiempo");
        if (tiempo && !desde) desde = tiempo;
        if (tiempo && *tiempo >= *desde + segundos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(ArranqueBinario, ArrancaConUnArchivoYTerminaLimpioConSigterm) {
    Entorno entorno;
    const std::string pista = pista_en_carpeta_de_musica(entorno);
    Proceso p(entorno, {pista});
    ASSERT_TRUE(p.esperar_texto(LISTO)) << p.salida();
    ASSERT_TRUE(p.esperar_texto("▶ [Motor Audio Instantáneo] Pista #0: " + pista)) << p.salida();
    const std::string s = p.salida();
    EXPECT_NE(s.find("DO ZEVOVAV • v1.0.0"), std::string::npos);
    EXPECT_NE(s.find("Inicializando Do Zevovav bajo la filosofía Alfa-Beta-Omega..."), std::string::npos);
    EXPECT_NE(s.find("Vértebra acoplada con éxito al hardware del sistema."), std::string::npos);
    EXPECT_NE(s.find("📂 [Línea de Comandos / Windows Shell] Reproduciendo archivo solicitado: " + pista),
              std::string::npos);
    EXPECT_NE(s.find("Prueba de silicio Bit-Perfect superada con éxito."), std::string::npos);
    EXPECT_NE(s.find("1 pistas indexadas en disco"), std::string::npos) << s;
    EXPECT_TRUE(fs::exists(entorno.raiz / "bin" / "biblioteca_ridazer.db"));
    // La línea del archivo sale antes que la carga que la ejecuta.
    EXPECT_LT(s.find("📂 [Línea de Comandos"), s.find("▶ [Motor Audio Instantáneo]"));
    // Suena en el dispositivo de respaldo (que no declara 22.050 Hz y sigue a
    // su frecuencia).
    const auto puerto = puerto_anunciado(s);
    ASSERT_TRUE(puerto) << s;
    std::string telemetria;
    EXPECT_TRUE(espera_sonando(*puerto, std::nullopt, telemetria)) << "puerto " << *puerto << ": " << telemetria.substr(0, 600);

    p.senal(SIGTERM);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
    EXPECT_FALSE(fs::exists(entorno.trabajo / "ridazer_crash.log"));
}

TEST(ArranqueBinario, SinLectorOpticoLaRutaDelCdMuestraElDiscoVirtual) {
    Entorno entorno;  // carpeta de dispositivos vacía
    Proceso p(entorno, {});
    ASSERT_TRUE(p.esperar_texto(LISTO)) << p.salida();
    const auto puerto = puerto_anunciado(p.salida());
    ASSERT_TRUE(puerto) << p.salida();
    ridazer::plataforma::UnidadesOpticasFalsas ninguna;
    const std::string sin_unidad =
        ridazer::biblioteca::serializar_estado_cd(ridazer::biblioteca::leer_estado_lector_cd(ninguna));
    EXPECT_EQ(pedir(*puerto, "/api/cd"), sin_unidad);
    // La expulsión se encola (y falla en silencio: no hay unidad D) y se contesta el mismo estado.
    EXPECT_EQ(pedir(*puerto, "/api/cd", R"({"accion":"eject"})"), sin_unidad);
    EXPECT_EQ(pedir(*puerto, "/api/cd"), sin_unidad);
    p.senal(SIGTERM);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
    EXPECT_EQ(p.salida().find("Lector CD"), std::string::npos) << p.salida();
}

// Una biblioteca que no se puede abrir detiene el arranque; el informe dice
// dónde, con archivo, línea y columna.
TEST(ArranqueBinario, UnFalloFatalDelArranqueDiceDondeOcurrio) {
    Entorno entorno;
    fs::create_directories(entorno.raiz / "bin" / "biblioteca_ridazer.db");  // una carpeta: SQLite no la abre
    const auto fin = ridazer::pruebas::ejecutar_programa(entorno, {}, PLAZO);
    EXPECT_EQ(fin.codigo, 1) << fin.salida << fin.error;
    std::ifstream f(entorno.trabajo / "ridazer_crash.log");
    const std::string informe((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(std::regex_search(informe, std::regex("^CRITICAL ERROR \\(PANIC\\):\nnucleo/arranque\\.cpp:[0-9]+:[0-9]+: ")))
        << informe;
    EXPECT_NE(fin.error.find(informe), std::string::npos) << fin.error;
}

TEST(ArranqueBinario, LaSegundaInstanciaEntregaSuArchivoALaPrimera) {
    Entorno entorno;
    Proceso primera(entorno, {});
    ASSERT_TRUE(primera.esperar_texto(LISTO)) << primera.salida();
    EXPECT_EQ(primera.salida().find("📂 [Línea de Comandos"), std::string::npos);
    // Sin nada que decodificar ni pedir a la red, FFmpeg y libcurl no se cargan.
    EXPECT_FALSE(biblioteca_cargada(primera.pid(), "libavformat.so"));
    EXPECT_FALSE(biblioteca_cargada(primera.pid(), "libavcodec.so"));
    EXPECT_FALSE(biblioteca_cargada(primera.pid(), "libcurl.so"));
    // La primera escribe la entrada de escritorio; la segunda no.
    const fs::path entrada = entorno.home / ".local/share/applications/DoZevovav.desktop";
    for (int i = 0; i < 100 && !fs::exists(entrada); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(entrada));
    fs::remove(entrada);

    const std::string pista = pista_de_prueba();
    Proceso segunda(entorno, {pista});
    ASSERT_EQ(segunda.esperar_fin(), 0) << segunda.salida();
    const std::string s2 = segunda.salida();
    EXPECT_NE(s2.find(std::string(ridazer::nucleo::AVISO_SEGUNDA_INSTANCIA)), std::string::npos) << s2;
    EXPECT_NE(s2.find(std::string(ridazer::nucleo::LINEA_TRANSFERENCIA) + pista), std::string::npos) << s2;
    EXPECT_EQ(s2.find("Inicializando Do Zevovav"), std::string::npos) << s2;
    EXPECT_FALSE(fs::exists(entrada));

    // La primera instancia la carga en su siguiente pasada (y con ella, FFmpeg).
    ASSERT_TRUE(primera.esperar_texto("▶ [Motor Audio Instantáneo] Pista #0: " + pista)) << primera.salida();
    EXPECT_TRUE(espera_biblioteca(primera.pid(), "libavformat.so"));

    primera.senal(SIGINT);
    EXPECT_EQ(primera.esperar_fin(), 0) << primera.salida();
}

// Un archivo cuyo nombre no es UTF-8: la línea de la primera instancia que lo
// pide y la de la segunda que lo traspasa lo muestran con U+FFFD, como las
// demás líneas con rutas; la consola queda en UTF-8 válido.
TEST(ArranqueBinario, UnArchivoQueNoEsUtf8SeMuestraConReemplazo) {
    Entorno entorno;
    const fs::path pista = entorno.raiz / "tema \xFF\xFE.flac";
    fs::copy_file(pista_de_prueba(), pista);
    const std::string mostrada = (entorno.raiz / "tema \uFFFD\uFFFD.flac").string();
    const std::string solicitado = "📂 [Línea de Comandos / Windows Shell] Reproduciendo archivo solicitado: ";

    Proceso primera(entorno, {pista.string()});
    ASSERT_TRUE(primera.esperar_texto(LISTO)) << primera.salida();
    ASSERT_TRUE(primera.esperar_texto("▶ [Motor Audio Instantáneo] Pista #0: " + mostrada)) << primera.salida();
    Proceso segunda(entorno, {pista.string()});
    ASSERT_EQ(segunda.esperar_fin(), 0) << segunda.salida();

    struct Caso {
        std::string quien, salida, linea;
    };
    for (const Caso& c : {Caso{"primera", primera.salida(), solicitado},
                          Caso{"segunda", segunda.salida(), std::string(ridazer::nucleo::LINEA_TRANSFERENCIA)}}) {
        SCOPED_TRACE(c.quien);
        EXPECT_NE(c.salida.find(c.linea + mostrada + "\n"), std::string::npos) << c.salida;
        EXPECT_TRUE(ridazer::comun::es_utf8_valido(c.salida)) << c.salida;
    }

    primera.senal(SIGTERM);
    EXPECT_EQ(primera.esperar_fin(), 0) << primera.salida();
}

// Con el servidor de sonido privado, la pista llega al sumidero por defecto.
// En serie: ninguna otra prueba suena en ese sumidero a la vez.
TEST(ArranqueBinarioSerie, ConServidorDeSonidoLaPistaLlegaAlSumidero) {
    const char* servidor = std::getenv("RIDAZER_PRUEBA_PULSE_SERVER");
    if (servidor == nullptr || *servidor == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_PULSE_SERVER";
    ASSERT_TRUE(ridazer::pruebas::usar_servidor_prueba());
    ridazer::pruebas::Grabadora grabadora("Monitor of TestOut", 48000, 60.0);
    ASSERT_TRUE(grabadora.ok()) << grabadora.error;

    Entorno entorno;
    entorno.sonido = servidor;
    const std::string pista = pista_de_prueba();
    Proceso p(entorno, {pista});
    ASSERT_TRUE(p.esperar_texto(LISTO)) << p.salida();
    const std::string s = p.salida();
    EXPECT_EQ(s.find("Sin dispositivo de audio físico"), std::string::npos) << s;
    const auto puerto = puerto_anunciado(s);
    ASSERT_TRUE(puerto) << s;
    // El DAC pasa a la frecuencia propia de la pista.
    std::string telemetria;
    EXPECT_TRUE(espera_sonando(*puerto, 22050, telemetria)) << "puerto " << *puerto << ": " << telemetria.substr(0, 600);
    std::this_thread::sleep_for(1s);
    const std::vector<float> grabado = terminar_y_grabar(p, grabadora);
    double energia = 0.0;
    for (float x : grabado) energia += double(x) * x;
    EXPECT_GT(energia, 1.0) << "el sumidero no recibió sonido (" << grabado.size() << " muestras)";
}

TEST(ArranqueBinario, ConPantallaAbreLaVentanaYTerminaLimpioConSigint) {
    const char* pantalla = std::getenv("RIDAZER_PRUEBA_DISPLAY");
    if (pantalla == nullptr || *pantalla == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_DISPLAY";
    Entorno entorno;
    entorno.pantalla = pantalla;
    const std::string pista = pista_de_prueba();
    Proceso p(entorno, {pista});
    ASSERT_TRUE(p.esperar_texto("Ventana de escritorio activa")) << p.salida();
    ASSERT_TRUE(p.esperar_texto("▶ [Motor Audio Instantáneo] Pista #0: " + pista)) << p.salida();
    EXPECT_EQ(p.salida().find("Sin pantalla"), std::string::npos);
    p.senal(SIGINT);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
    EXPECT_FALSE(fs::exists(entorno.trabajo / "ridazer_crash.log"));
}

// La pista que suena, pedida con curl desde un tramo de bytes, y el estado
// circadiano del programa: el gancho de las métricas está conectado.
TEST(ArranqueBinario, FlujoConTramoYEstadoCircadiano) {
    Entorno entorno;
    const std::string pista = pista_en_carpeta_de_musica(entorno);
    Proceso p(entorno, {pista});
    ASSERT_TRUE(p.esperar_texto(LISTO)) << p.salida();
    ASSERT_TRUE(p.esperar_texto("▶ [Motor Audio Instantáneo] Pista #0: " + pista)) << p.salida();
    const auto puerto = puerto_anunciado(p.salida());
    ASSERT_TRUE(puerto) << p.salida();

    const fs::path recibido = entorno.raiz / "recibido.bin";
    std::string url = "http://127.0.0.1:" + std::to_string(*puerto) + "/stream.flac";
    std::string salida = recibido.string();
    std::vector<std::string> args{"curl", "-s", "-f", "--noproxy", "*", "-r", "100-", "-o", salida, url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) GTEST_SKIP() << "sin curl";
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << "curl terminó con " << estado;
    std::ifstream f(pista, std::ios::binary), g(recibido, std::ios::binary);
    std::string original{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::string tramo{std::istreambuf_iterator<char>(g), std::istreambuf_iterator<char>()};
    ASSERT_GT(original.size(), 100u);
    EXPECT_TRUE(tramo == original.substr(100)) << tramo.size() << " bytes de " << original.size();

    const std::string circadiano = pedir(*puerto, "/api/circadiano");
    std::size_t desde = 0;
    for (const char* clave : {"cuadrante_id", "cuadrante_nombre", "hora_calculada", "entropia_bits", "zona_entropica",
                              "bpm_rango_min", "bpm_rango_max", "fatiga_auditiva_estimada", "transiciones_evaluadas"}) {
        const auto k = circadiano.find("\"" + std::string(clave) + "\":", desde);
        ASSERT_NE(k, std::string::npos) << clave << " en " << circadiano;
        desde = k;
    }
    EXPECT_NE(circadiano.find("\"entropia_bits\":2.1,"), std::string::npos) << circadiano;
    EXPECT_NE(circadiano.find("\"transiciones_evaluadas\":0}"), std::string::npos) << circadiano;

    p.senal(SIGTERM);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
}

}  // namespace

// Una FLAC hecha por la orden ffmpeg con una fuente lavfi (sin intérprete de órdenes).
bool flac_de_lavfi(const std::string& fuente, const std::string& destino) {
    std::vector<std::string> args{RIDAZER_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  fuente, "-c:a", "flac", destino};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

// Amplitud de un tono en un tramo del canal izquierdo (Goertzel).
double amplitud_tono(const std::vector<float>& estereo, std::size_t desde, std::size_t cuadros, double hz,
                     double tasa) {
    const double w = 2.0 * M_PI * hz / tasa;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < cuadros; ++i) {
        const double s0 = estereo[2 * (desde + i)] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double potencia = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2.0 * std::sqrt(std::max(0.0, potencia)) / static_cast<double>(cuadros);
}

// La amplitud del tono `hz` en cada ventana de `cuadros` de una grabación a 48 kHz.
std::vector<double> amplitudes_por_ventana(const std::vector<float>& estereo, std::size_t cuadros, double hz) {
    std::vector<double> a(estereo.size() / 2 / cuadros);
    for (std::size_t v = 0; v < a.size(); ++v) a[v] = amplitud_tono(estereo, v * cuadros, cuadros, hz, 48000.0);
    return a;
}

// Un anuncio pedido por "/api/comando" mientras suena un FLAC de 96 kHz: la voz
// (un Piper de mentira que da 1 s de 1 kHz a 22.050 Hz) llega al sumidero con su
// duración, sobre la música bajada 20 dB, y la telemetría lo cuenta.
TEST(ArranqueBinarioSerie, AnuncioSobreLaMusicaConDucking) {
    const char* servidor = std::getenv("RIDAZER_PRUEBA_PULSE_SERVER");
    if (servidor == nullptr || *servidor == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_PULSE_SERVER";
    if (RIDAZER_FFMPEG[0] == '\0') GTEST_SKIP() << "sin ffmpeg";
    ASSERT_TRUE(ridazer::pruebas::usar_servidor_prueba());
    // El python3 del sistema: el programa corre con otra carpeta personal.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ("/usr/bin:" + path).c_str(), 1);

    Entorno entorno;
    entorno.sonido = servidor;
    const std::string musica = (entorno.raiz / "musica96k.flac").string();
    ASSERT_TRUE(flac_de_lavfi("sine=frequency=300:sample_rate=96000:duration=30", musica));
    const fs::path voces = entorno.trabajo / "voces_locales";
    fs::create_directories(voces);
    std::ofstream(voces / "es_AR-daniela-high.onnx") << "modelo";
    std::ofstream(voces / "sintetizador_piper.py")
        << "import sys, wave, math, struct\n"
           "w = wave.open(sys.argv[4], 'wb')\n"
           "w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)\n"
           "w.writeframes(b''.join(struct.pack('<h', int(16000 * math.sin(2 * math.pi * 1000 * i / 22050)))"
           " for i in range(22050)))\n"
           "w.close()\n";

    ridazer::pruebas::Grabadora grabadora("Monitor of TestOut", 48000, 60.0);
    ASSERT_TRUE(grabadora.ok()) << grabadora.error;
    Proceso p(entorno, {musica});
    ASSERT_TRUE(p.esperar_texto(LISTO)) << p.salida();
    const auto puerto = puerto_anunciado(p.salida());
    ASSERT_TRUE(puerto) << p.salida();
    std::string telemetria;
    ASSERT_TRUE(espera_sonando(*puerto, 96000, telemetria)) << telemetria.substr(0, 600);
    EXPECT_TRUE(espera_avance(*puerto, 1.5));

    EXPECT_NE(pedir(*puerto, "/api/comando",
                    R"({"sintetizar_anuncio":true,"texto":"Prueba de sala","alerta":"ninguno"})")
                  .find("ok"),
              std::string::npos);
    bool activa = false, terminada = false;
    const auto limite = std::chrono::steady_clock::now() + PLAZO;
    while (!terminada && std::chrono::steady_clock::now() < limite) {
        const auto v = valor_telemetria(pedir(*puerto, "/api/telemetria"), "locucion_activa");
        if (v == 1.0) activa = true;
        if (activa && v == 0.0) terminada = true;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(activa) << p.salida();
    EXPECT_TRUE(terminada) << p.salida();
    std::this_thread::sleep_for(1s);
    const std::vector<float> grabado = terminar_y_grabar(p, grabadora);
    EXPECT_NE(p.salida().find("Remuestreando voz TTS de 22050 Hz a 96000 Hz"), std::string::npos) << p.salida();

    // Ventanas de 5 ms: dónde suena el tono de 1 kHz.
    constexpr std::size_t VENTANA = 240;
    const std::vector<double> tono = amplitudes_por_ventana(grabado, VENTANA, 1000.0);
    std::size_t primera = 0, ultima = 0;
    bool hallada = false;
    for (std::size_t v = 0; v < tono.size(); ++v) {
        if (tono[v] > 0.1) {
            if (!hallada) primera = v;
            hallada = true;
            ultima = v;
        }
    }
    ASSERT_TRUE(hallada) << "el sumidero no recibió la voz (" << grabado.size() << " muestras)";
    const double segundos = static_cast<double>(ultima - primera + 1) * VENTANA / 48000.0;
    EXPECT_NEAR(segundos, 1.0, 0.02);
    // La música: antes del anuncio y en su segunda mitad (pasada la bajada de 0,4 s).
    const std::size_t inicio = primera * VENTANA;
    ASSERT_GT(inicio, 48000u);
    const double antes = amplitud_tono(grabado, inicio - 48000, 24000, 300.0, 48000.0);
    const double durante = amplitud_tono(grabado, inicio + 28800, 14400, 300.0, 48000.0);
    ASSERT_GT(antes, 0.05);
    EXPECT_NEAR(durante / antes, 0.1, 0.03) << antes << " → " << durante;
}

namespace {

// El programa suena una FLAC de 48 kHz hecha con `fuente`, recibe `orden` por
// "/api/comando" pasado 1 s de sonido y suena 2,5 s más: lo que llegó al
// sumidero (al terminar se pierde lo que el servidor aún tenía en cola).
std::vector<float> grabar_con_orden(const std::string& fuente, const std::string& orden, const char* servidor) {
    Entorno entorno;
    entorno.sonido = servidor;
    const std::string pista = (entorno.raiz / "pista48k.flac").string();
    EXPECT_TRUE(flac_de_lavfi(fuente, pista));
    ridazer::pruebas::Grabadora grabadora("Monitor of TestOut", 48000, 60.0);
    EXPECT_TRUE(grabadora.ok()) << grabadora.error;
    Proceso p(entorno, {pista});
    EXPECT_TRUE(p.esperar_texto(LISTO)) << p.salida();
    const auto puerto = puerto_anunciado(p.salida());
    if (!puerto) {
        ADD_FAILURE() << p.salida();
        return {};
    }
    std::string telemetria;
    EXPECT_TRUE(espera_sonando(*puerto, 48000, telemetria)) << telemetria.substr(0, 600);
    EXPECT_TRUE(espera_avance(*puerto, 1.0));
    EXPECT_NE(pedir(*puerto, "/api/comando", orden).find("ok"), std::string::npos);
    EXPECT_TRUE(espera_avance(*puerto, 2.5));
    return terminar_y_grabar(p, grabadora);
}

}  // namespace

// Clics de una muestra cada 0,1 s con la cinta analógica (FIR 4): cada clic
// llega al sumidero como sus tres tomas, 0,92/1,01, 0,03/1,01 y 0,06/1,01.
TEST(ArranqueBinarioSerie, LaConvolucionLlevaCadaClicASusTresTomas) {
    const char* servidor = std::getenv("RIDAZER_PRUEBA_PULSE_SERVER");
    if (servidor == nullptr || *servidor == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_PULSE_SERVER";
    if (RIDAZER_FFMPEG[0] == '\0') GTEST_SKIP() << "sin ffmpeg";
    ASSERT_TRUE(ridazer::pruebas::usar_servidor_prueba());
    const auto g = grabar_con_orden("aevalsrc=if(eq(mod(n\\,4800)\\,0)\\,0.5\\,0)|if(eq(mod(n\\,4800)\\,0)\\,0.5\\,0)"
                                    ":s=48000:d=30",
                                    R"({"convolucion_ir":true,"perfil":4,"activo":true})", servidor);
    // Los clics (el canal izquierdo pasa de 0,3): el primero, tal cual; el último, convolucionado.
    std::vector<std::size_t> clics;
    for (std::size_t i = 0; i + 1 < g.size(); i += 2)
        if (std::fabs(g[i]) > 0.3f) clics.push_back(i / 2);
    ASSERT_GE(clics.size(), 20u) << g.size();
    EXPECT_NEAR(g[2 * clics.front()], 0.5f, 1e-6f);
    const std::size_t n = clics.back();
    ASSERT_LT(2 * (n + 40), g.size());
    for (std::size_t k = 0; k < 40; ++k) {
        const double esperado = k == 0 ? 0.92 / 1.01 : k == 8 ? 0.03 / 1.01 : k == 18 ? 0.06 / 1.01 : 0.0;
        EXPECT_NEAR(g[2 * (n + k)], 0.5 * esperado, 1e-5) << k;
        EXPECT_NEAR(g[2 * (n + k) + 1], 0.5 * esperado, 1e-5) << k;
    }
}

// Un seno de 1 kHz a −24 dBFS con la banda de 1 kHz del ecualizador a +20 dB
// (que se queda en +12): sale a −12 dBFS.
TEST(ArranqueBinarioSerie, ElEcualizadorSubeLaBandaDeUnKilohercio) {
    const char* servidor = std::getenv("RIDAZER_PRUEBA_PULSE_SERVER");
    if (servidor == nullptr || *servidor == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_PULSE_SERVER";
    if (RIDAZER_FFMPEG[0] == '\0') GTEST_SKIP() << "sin ffmpeg";
    ASSERT_TRUE(ridazer::pruebas::usar_servidor_prueba());
    const auto g = grabar_con_orden("aevalsrc=0.0630957344*sin(2*PI*1000*t)|0.0630957344*sin(2*PI*1000*t):s=48000:d=30",
                                    R"({"eq_banda":true,"banda":17,"ganancia":20})", servidor);
    // Dónde suena: del primer al último cuadro con señal.
    std::size_t primero = g.size(), ultimo = 0;
    for (std::size_t i = 0; i + 1 < g.size(); i += 2)
        if (std::fabs(g[i]) > 0.01f) {
            primero = std::min(primero, i / 2);
            ultimo = i / 2;
        }
    ASSERT_GT(ultimo, primero + 2 * 48000) << "primero " << primero << " de " << g.size() / 2 << " tramas";
    auto dbfs = [&](std::size_t desde) { return 20.0 * std::log10(amplitud_tono(g, desde, 24000, 1000.0, 48000.0)); };
    EXPECT_NEAR(dbfs(primero + 9600), -24.0, 0.2);
    EXPECT_NEAR(dbfs(ultimo - 36000), -12.0, 0.2);
}

// "bit_perfect" de la telemetría dice la verdad sobre lo que suena: una pista
// de 48 kHz sin pérdida en un dispositivo de 48 kHz lo es; con una banda del
// ecualizador a +20 dB ya no; de vuelta a 0 dB, otra vez sí.
TEST(ArranqueBinarioSerie, BitPerfectSigueAlEcualizador) {
    const char* servidor = std::getenv("RIDAZER_PRUEBA_PULSE_SERVER");
    if (servidor == nullptr || *servidor == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_PULSE_SERVER";
    if (RIDAZER_FFMPEG[0] == '\0') GTEST_SKIP() << "sin ffmpeg";
    ASSERT_TRUE(ridazer::pruebas::usar_servidor_prueba());
    Entorno entorno;
    entorno.sonido = servidor;
    const std::string pista = (entorno.raiz / "seno48k.flac").string();
    ASSERT_TRUE(flac_de_lavfi("aevalsrc=0.1*sin(2*PI*1000*t)|0.1*sin(2*PI*1000*t):s=48000:d=60", pista));
    Proceso p(entorno, {pista});
    ASSERT_TRUE(p.esperar_texto(LISTO)) << p.salida();
    EXPECT_NE(p.salida().find("Control del DAC     : DIRECTO"), std::string::npos) << p.salida();
    const auto puerto = puerto_anunciado(p.salida());
    ASSERT_TRUE(puerto) << p.salida();
    std::string telemetria;
    ASSERT_TRUE(espera_sonando(*puerto, 48000, telemetria)) << telemetria.substr(0, 600);
    // La clave llega a su valor en la siguiente publicación del motor.
    auto espera_bit_perfect = [&](double esperado) {
        const auto limite = std::chrono::steady_clock::now() + PLAZO;
        while (std::chrono::steady_clock::now() < limite) {
            if (valor_telemetria(pedir(*puerto, "/api/telemetria"), "bit_perfect") == esperado) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    EXPECT_TRUE(espera_bit_perfect(1.0));
    EXPECT_NE(pedir(*puerto, "/api/comando", R"({"eq_banda":true,"banda":17,"ganancia":20})").find("ok"),
              std::string::npos);
    EXPECT_TRUE(espera_bit_perfect(0.0));
    EXPECT_NE(pedir(*puerto, "/api/comando", R"({"eq_banda":true,"banda":17,"ganancia":0})").find("ok"),
              std::string::npos);
    EXPECT_TRUE(espera_bit_perfect(1.0));
    p.senal(SIGTERM);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
}

// Karaoke de punta a punta: la fuente por defecto del servidor privado (un seno
// de 1 kHz) es la voz, seca (reverb 0: las líneas, que se paran en cada paso
// por cero del seno, le darían armónicos), y la pista un tono de 3 kHz
// centrado. Con el karaoke encendido el tono cae 30 dB o más y la voz llega;
// el segundo conmutado devuelve la música y se lleva la voz. La fuente de
// seno del servidor entrega su señal en bloques de 2 s a un cliente que no
// pide latencia, así que la voz llega con el siguiente bloque (en menos de
// 2,1 s); que el anillo no guarde voz vieja lo prueban las pruebas del karaoke.
TEST(ArranqueBinarioSerie, KaraokeQuitaLaVozDeLaPistaYSumaElMicrofono) {
    const char* servidor = std::getenv("RIDAZER_PRUEBA_PULSE_SERVER");
    if (servidor == nullptr || *servidor == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_PULSE_SERVER";
    if (RIDAZER_FFMPEG[0] == '\0') GTEST_SKIP() << "sin ffmpeg";
    ASSERT_TRUE(ridazer::pruebas::usar_servidor_prueba());
    Entorno entorno;
    entorno.sonido = servidor;
    const std::string pista = (entorno.raiz / "tono3k.flac").string();
    ASSERT_TRUE(flac_de_lavfi("aevalsrc=0.3*sin(2*PI*3000*t)|0.3*sin(2*PI*3000*t):s=48000:d=40", pista));
    ridazer::pruebas::Grabadora grabadora("Monitor of TestOut", 48000, 60.0);
    ASSERT_TRUE(grabadora.ok()) << grabadora.error;
    Proceso p(entorno, {pista});
    ASSERT_TRUE(p.esperar_texto(LISTO)) << p.salida();
    const auto puerto = puerto_anunciado(p.salida());
    ASSERT_TRUE(puerto) << p.salida();
    std::string telemetria;
    ASSERT_TRUE(espera_sonando(*puerto, 48000, telemetria)) << telemetria.substr(0, 600);
    EXPECT_NE(pedir(*puerto, "/api/comando", R"({"fx_vocal":true,"reverb":0,"delay_ms":220,"feedback":0.32})")
                  .find("ok"),
              std::string::npos);
    // Unos segundos con el micrófono abierto y el karaoke apagado.
    EXPECT_TRUE(espera_avance(*puerto, 3.0));
    EXPECT_NE(pedir(*puerto, "/api/comando", R"({"karaoke":true})").find("ok"), std::string::npos);
    EXPECT_TRUE(espera_avance(*puerto, 4.0));
    EXPECT_NE(pedir(*puerto, "/api/comando", R"({"karaoke":true})").find("ok"), std::string::npos);
    EXPECT_TRUE(espera_avance(*puerto, 2.0));
    const std::vector<float> g = terminar_y_grabar(p, grabadora);
    EXPECT_NE(p.salida().find("CONECTADO Y LISTO"), std::string::npos) << p.salida();

    // Ventanas de 10 ms: nivel del tono de la pista y de la voz.
    constexpr std::size_t VENTANA = 480;
    const std::vector<double> musica = amplitudes_por_ventana(g, VENTANA, 3000.0);
    const std::vector<double> voz = amplitudes_por_ventana(g, VENTANA, 1000.0);
    const std::size_t ventanas = musica.size();
    // La música suena; luego cae (karaoke encendido) y vuelve.
    std::optional<std::size_t> sonando, cae, vuelve;
    for (std::size_t v = 0; v < ventanas; ++v) {
        if (!sonando && musica[v] > 0.2) sonando = v;
        else if (sonando && !cae && musica[v] < 0.1 && v > *sonando + 100) cae = v;
        else if (cae && !vuelve && musica[v] > 0.2) vuelve = v;
    }
    ASSERT_TRUE(sonando && cae && vuelve) << g.size();
    const double antes = amplitud_tono(g, (*cae - 50) * VENTANA, 40 * VENTANA, 3000.0, 48000.0);
    const double durante = amplitud_tono(g, (*cae + 20) * VENTANA, 300 * VENTANA, 3000.0, 48000.0);
    EXPECT_NEAR(antes, 0.3, 0.02);
    EXPECT_LT(20.0 * std::log10(durante / antes), -30.0) << antes << " → " << durante;
    // Sin karaoke no hay voz; con él, la voz llega a la vez que cae la música.
    for (std::size_t v = *sonando; v + 2 < *cae; ++v) ASSERT_LT(voz[v], 0.01) << v;
    std::optional<std::size_t> llega;
    for (std::size_t v = *cae - 2; v < *vuelve; ++v)
        if (voz[v] > 0.02) {
            llega = v;
            break;
        }
    ASSERT_TRUE(llega);
    EXPECT_LE(*llega, *cae + 210) << "la voz llegó " << (*llega - *cae) * 10 << " ms después";
    EXPECT_GT(amplitud_tono(g, *llega * VENTANA, 50 * VENTANA, 1000.0, 48000.0), 0.02);
    // De vuelta: la música como antes y sin voz.
    const double despues = amplitud_tono(g, (*vuelve + 20) * VENTANA, 40 * VENTANA, 3000.0, 48000.0);
    EXPECT_NEAR(despues, 0.3, 0.02);
    EXPECT_LT(amplitud_tono(g, (*vuelve + 20) * VENTANA, 40 * VENTANA, 1000.0, 48000.0), 0.01);
}

// Un seno de 1 kHz a −30 dBFS igual en los dos canales: la telemetría muestra
// la banda Bark 16 como la más alta, correlación de fase 1 y ASW 0.
TEST(ArranqueBinarioSerie, LaTelemetriaMuestraElEspectroYLaImagenEstereo) {
    const char* servidor = std::getenv("RIDAZER_PRUEBA_PULSE_SERVER");
    if (servidor == nullptr || *servidor == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_PULSE_SERVER";
    if (RIDAZER_FFMPEG[0] == '\0') GTEST_SKIP() << "sin ffmpeg";
    ASSERT_TRUE(ridazer::pruebas::usar_servidor_prueba());
    Entorno entorno;
    entorno.sonido = servidor;
    const std::string pista = (entorno.raiz / "seno1k.flac").string();
    ASSERT_TRUE(flac_de_lavfi("aevalsrc=0.0316227766*sin(2*PI*1000*t)|0.0316227766*sin(2*PI*1000*t):s=48000:d=40", pista));
    Proceso p(entorno, {pista});
    ASSERT_TRUE(p.esperar_texto(LISTO)) << p.salida();
    const auto puerto = puerto_anunciado(p.salida());
    ASSERT_TRUE(puerto) << p.salida();
    std::string t;
    ASSERT_TRUE(espera_sonando(*puerto, 48000, t)) << t.substr(0, 600);
    std::this_thread::sleep_for(1s);
    // Cada latido analiza las últimas 512 tramas, que no siguen a las del
    // latido anterior: el salto de fase en medio de la ventana ensancha el
    // pico, y una banda vecina (la de arriba, 1.081 Hz, con su realce de
    // 0,4 dB, o la de abajo en una máquina lenta) puede quedar apenas por
    // encima. La banda 16 (998 Hz) lee el máximo o casi, y la más alta es
    // ella o una vecina.
    for (int lectura = 0; lectura < 20; ++lectura) {
        t = pedir(*puerto, "/api/telemetria");
        const auto cuerpo = t.find('{');
        ASSERT_NE(cuerpo, std::string::npos) << t;
        const auto j = nlohmann::json::parse(t.substr(cuerpo), nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << t;
        const auto espectro = j.at("espectro").get<std::vector<double>>();
        ASSERT_EQ(espectro.size(), 48u);
        const auto mayor = std::max_element(espectro.begin(), espectro.end()) - espectro.begin();
        EXPECT_TRUE(mayor >= 15 && mayor <= 17) << t;
        EXPECT_GT(espectro[16], espectro[static_cast<std::size_t>(mayor)] - 0.05) << t;
        EXPECT_NE(t.find("\"correlacion_fase\": 1.000"), std::string::npos) << t;
        EXPECT_NE(t.find("\"asw\": 0.0"), std::string::npos) << t;
        std::this_thread::sleep_for(50ms);
    }
    p.senal(SIGTERM);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
}
