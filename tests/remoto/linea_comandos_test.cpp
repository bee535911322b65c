// Línea de órdenes, instancia única y entrega del archivo a la instancia activa.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "ayudantes_http.h"
#include "comun/consola.h"
#include "nucleo/linea_comandos.h"
#include "plataforma/instancia_unica.h"

using namespace ridazer;
using namespace ridazer::pruebas;
using mensajes::ComandoCola;
namespace fs = std::filesystem;

namespace {

// Tests how the command line picks help, intent or player mode, and how an intent is answered
// locally through a stub cortex or forwarded over TCP on the loopback. They also test how a second
// launch finds the first through a lock file that holds its port and hands it a file. Intent
// forwarding uses one-shot listeners that reply, stay silent, send oversized text or send
// non-UTF-8 text, and the tests check what the client prints and that it returns within its
// limits. Lock tests rely on the scope of the lock owner: once it ends, the registered port no
// longer reads back. Delivery tests start a test server and drain its command queue to see exactly
// which commands arrived.
nucleo::CortexIntenciones cortex_de_prueba() {
    nucleo::CortexIntenciones c;
    c.ayuda_llm = [] { return std::string("AYUDA DEL LENGUAJE"); };
    c.interpretar = [](std::string_view t) -> comun::Resultado<std::string> {
        // "malo" is the only text the stub rejects, which lets tests reach the error path; every
        // other text yields the same fixed JSON array.
        if (t == "malo") return comun::Fallo("no entiendo");
        return std::string("[{\"id\":1}]");
    };
    return c;
}

// Un puerto en el que nadie escucha.
std::uint16_t puerto_libre() {
    // Port 0 lets the system choose any free port, and its number is read while s still exists. If
    // binding fails, 1 is returned.
    auto s = plataforma::escuchar_tcp("127.0.0.1", 0);
    return s ? s->puerto_local() : 1;
}

}  // namespace

TEST(LineaComandos, DecisionDeModo) {
    using V = std::vector<std::string>;
    // es_ayuda checks only the variant type: --llm-spec selects help wherever it appears, even
    // next to --intent.
    auto es_ayuda = [](const V& a) { return std::holds_alternative<nucleo::ModoAyudaLlm>(nucleo::decidir_modo(a)); };
    EXPECT_TRUE(es_ayuda({"ridazer", "--llm-spec", "--intent", "X"}));
    EXPECT_TRUE(es_ayuda({"ridazer", "--intent", "X", "--llm-spec"}));
    // A file before --intent does not block intent mode; the argument after --intent becomes the
    // intent text.
    auto m = nucleo::decidir_modo({"ridazer", "a.flac", "--intent", "pon jazz"});
    ASSERT_TRUE(std::holds_alternative<nucleo::ModoIntencion>(m));
    EXPECT_EQ(std::get<nucleo::ModoIntencion>(m).texto, "pon jazz");
    // --intent with nothing after it is not an intent, so the flag itself is taken as the file to
    // play.
    m = nucleo::decidir_modo({"ridazer", "--intent"});
    ASSERT_TRUE(std::holds_alternative<nucleo::ModoReproductor>(m));
    EXPECT_EQ(std::get<nucleo::ModoReproductor>(m).archivo, "--intent");
    // With several positional arguments, only the first is kept as the file.
    m = nucleo::decidir_modo({"ridazer", "a.flac", "b.flac"});
    EXPECT_EQ(std::get<nucleo::ModoReproductor>(m).archivo, "a.flac");
    // With no arguments the mode is still the player, with an empty optional file.
    m = nucleo::decidir_modo({"ridazer"});
    EXPECT_FALSE(std::get<nucleo::ModoReproductor>(m).archivo);
}

TEST(LineaComandos, AyudaEIntencionLocal) {
    comun::CapturaConsola captura;
    // Help mode prints whatever the cortex's ayuda_llm returns to standard output and exits with
    // 0.
    EXPECT_EQ(nucleo::ejecutar_ayuda_llm(cortex_de_prueba()), 0);
    EXPECT_TRUE(captura.contiene(comun::Flujo::Salida, "AYUDA DEL LENGUAJE"));
    const auto nadie = puerto_libre();
    // With nobody listening on the port, the stub cortex answers. Success prints "OK " plus its
    // text on standard output, failure prints "ERROR " plus its message on the error stream, and
    // both exit with 0.
    EXPECT_EQ(nucleo::ejecutar_intencion("pon jazz", cortex_de_prueba(), nadie), 0);
    EXPECT_TRUE(captura.contiene(comun::Flujo::Salida, "OK [{\"id\":1}]"));
    EXPECT_EQ(nucleo::ejecutar_intencion("malo", cortex_de_prueba(), nadie), 0);
    EXPECT_TRUE(captura.contiene(comun::Flujo::Error, "ERROR no entiendo"));
    // Sin córtex: se dice, y se sale con 0.
    EXPECT_EQ(nucleo::ejecutar_intencion("x", {}, nadie), 0);
    EXPECT_TRUE(captura.contiene(comun::Flujo::Error, "ERROR "));
}

TEST(LineaComandos, IntencionRemotaImprimeLaRespuesta) {
    auto escucha = plataforma::escuchar_tcp("127.0.0.1", 0);
    ASSERT_TRUE(escucha);
    std::string recibido;
    // The fake agent reads one chunk of at most 256 bytes with a 10 second limit, then answers
    // with fixed text. recibido is written on this thread and read only after join.
    std::thread servidor([&] {
        auto c = plataforma::aceptar(*escucha);
        if (!c) return;
        char buf[256];
        long n = c->recibir_antes_de(buf, sizeof buf, std::chrono::seconds(10));
        if (n > 0) recibido.assign(buf, static_cast<std::size_t>(n));
        c->enviar_todo("respuesta del agente");
    });
    comun::CapturaConsola captura;
    // With an empty cortex and a live listener, the intent goes to the listener and its reply is
    // printed.
    EXPECT_EQ(nucleo::ejecutar_intencion("pon jazz", {}, escucha->puerto_local()), 0);
    servidor.join();
    EXPECT_EQ(recibido, "pon jazz");  // sin nada añadido
    EXPECT_TRUE(captura.contiene(comun::Flujo::Salida, "respuesta del agente"));
}

namespace {

// Un oyente de un solo uso en un puerto propio: recibe el texto y contesta con
// `respuesta` (si la hay) y cierra; sin respuesta, se queda callado hasta que
// el cliente cierra.
struct OyenteIntencion {
    plataforma::SocketTcp escucha;
    std::string recibido;
    std::thread hilo;
    // The result of binding is unwrapped with valor() without a check, so the constructor requires
    // the loopback bind to succeed.
    explicit OyenteIntencion(std::optional<std::string> respuesta)
        : escucha(std::move(plataforma::escuchar_tcp("127.0.0.1", 0).valor())) {
        // The thread captures this, so the object must stay in place while the thread runs; the
        // destructor joins it.
        hilo = std::thread([this, respuesta = std::move(respuesta)] {
            auto c = plataforma::aceptar(escucha);
            if (!c) return;
            char buf[256];
            long n = c->recibir_antes_de(buf, sizeof buf, std::chrono::seconds(10));
            if (n > 0) recibido.assign(buf, static_cast<std::size_t>(n));
            if (respuesta) {
                // The 5 second send limit stops the listener from blocking when the client stops
                // reading early.
                c->plazo_envio(std::chrono::seconds(5));
                (void)c->enviar_todo(*respuesta);
                return;
            }
            // In silent mode it keeps draining until the client closes or 10 seconds pass with no
            // data, so the client sees a connection that never answers.
            while (c->recibir_antes_de(buf, sizeof buf, std::chrono::seconds(10)) > 0) {
            }
        });
    }
    // Joining here makes the thread finish before escucha and recibido are destroyed.
    ~OyenteIntencion() {
        if (hilo.joinable()) hilo.join();
    }
    std::uint16_t puerto() { return escucha.puerto_local(); }
};

// Only standard-output lines are kept, in order, so tests can compare exactly what was printed
// there.
std::vector<std::string> lineas_salida(const comun::CapturaConsola& captura) {
    std::vector<std::string> v;
    for (const auto& l : captura.lineas())
        if (l.flujo == comun::Flujo::Salida) v.push_back(l.texto);
    return v;
}

}  // namespace

TEST(LineaComandos, IntencionRemotaConLimites) {
    // The limits are 1000 ms, 300 ms and a 64 KiB read cap, given in that positional order.
    const nucleo::LimitesIntencion cortos{std::chrono::milliseconds(1000), std::chrono::milliseconds(300), 64 * 1024};
    {
        // Una respuesta que no es UTF-8 es una lectura fallida: línea vacía.
        OyenteIntencion oyente(std::string("caf\xE9"));
        comun::CapturaConsola captura;
        EXPECT_EQ(nucleo::ejecutar_intencion("x", {}, oyente.puerto(), cortos), 0);
        // A failed read still prints exactly one line, and it is empty.
        EXPECT_EQ(lineas_salida(captura), std::vector<std::string>{""});
    }
    {
        // Quien nunca contesta no retiene al cliente más que su plazo.
        OyenteIntencion oyente(std::nullopt);
        comun::CapturaConsola captura;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(nucleo::ejecutar_intencion("x", {}, oyente.puerto(), cortos), 0);
        // Five seconds is far above the 1000 and 300 ms limits but below the listener's 10 second
        // wait, so a client that waited for the listener to give up would fail this check.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        EXPECT_EQ(lineas_salida(captura), std::vector<std::string>{""});
    }
    {
        // Se lee hasta el tope; lo leído se imprime.
        OyenteIntencion oyente(std::string(200 * 1024, 'a'));
        comun::CapturaConsola captura;
        EXPECT_EQ(nucleo::ejecutar_intencion("x", {}, oyente.puerto(), cortos), 0);
        // 200 KiB is sent; the client stops at 64 × 1024 = 65536 bytes and prints them as one
        // line.
        EXPECT_EQ(lineas_salida(captura), std::vector<std::string>{std::string(64 * 1024, 'a')});
    }
    {
        // Un texto que no es UTF-8 viaja con U+FFFD en su lugar.
        OyenteIntencion oyente(std::string("ok"));
        comun::CapturaConsola captura;
        EXPECT_EQ(nucleo::ejecutar_intencion("pon \xFF jazz", {}, oyente.puerto(), cortos), 0);
        // Joining here makes recibido safe to read. Replacing hilo with an empty thread makes the
        // destructor's joinable check skip a second join.
        oyente.hilo.join();
        oyente.hilo = std::thread();
        EXPECT_EQ(oyente.recibido, "pon \uFFFD jazz");
        EXPECT_EQ(lineas_salida(captura), std::vector<std::string>{"ok"});
    }
}

TEST(InstanciaUnica, CandadoYPuertoRegistrado) {
    CarpetaTemporal tmp;
    const fs::path archivo = tmp.ruta() / std::string(plataforma::NOMBRE_INSTANCIA);
    {
        auto primera = plataforma::tomar_instancia_unica(archivo);
        ASSERT_EQ(primera.estado, plataforma::EstadoInstancia::Primera);
        // No port reads back until the holder of the lock registers one.
        EXPECT_FALSE(plataforma::leer_puerto_instancia(archivo));
        EXPECT_TRUE(primera.candado.registrar_puerto(8450));
        EXPECT_EQ(plataforma::leer_puerto_instancia(archivo), 8450);
        // A second take on the same path while primera still holds the lock reports Segunda, and
        // its own lock is not taken.
        auto segunda = plataforma::tomar_instancia_unica(archivo);
        EXPECT_EQ(segunda.estado, plataforma::EstadoInstancia::Segunda);
        EXPECT_FALSE(segunda.candado.tomado());
    }
    // Soltado el candado, la siguiente es primera y el puerto viejo ya no vale.
    auto otra = plataforma::tomar_instancia_unica(archivo);
    EXPECT_EQ(otra.estado, plataforma::EstadoInstancia::Primera);
    EXPECT_FALSE(plataforma::leer_puerto_instancia(archivo));
    // Una carpeta donde no se puede crear: se sigue sin candado.
    EXPECT_EQ(plataforma::tomar_instancia_unica(tmp.ruta() / "no/existe/x").estado,
              plataforma::EstadoInstancia::SinCandado);
}

TEST(InstanciaUnica, RutaDelCandado) {
    // The variable is saved and restored so later tests see it unchanged; if it was unset before,
    // it stays unset afterwards.
    const char* antes = std::getenv("XDG_RUNTIME_DIR");
    std::string guardado = antes ? antes : "";
    CarpetaTemporal tmp;
    setenv("XDG_RUNTIME_DIR", tmp.ruta().c_str(), 1);
    // With XDG_RUNTIME_DIR set, the lock sits directly in that directory under a fixed name.
    // Without it, the file name gets a dash and the user id appended.
    EXPECT_EQ(plataforma::ruta_candado_instancia(), tmp.ruta() / "DoZevovavMasterAudiofilo_SingleInstanceMutex");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(plataforma::ruta_candado_instancia().filename().string(),
              "DoZevovavMasterAudiofilo_SingleInstanceMutex-" + std::to_string(getuid()));
    if (antes) setenv("XDG_RUNTIME_DIR", guardado.c_str(), 1);
}

TEST(SegundaInstancia, EntregaElArchivoEnElPuertoRegistrado) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    CarpetaTemporal tmp;
    const fs::path candado = tmp.ruta() / "candado";
    // A first launch with no file keeps running (salir is empty) and holds the lock. Registering
    // the test server's port makes that server the target of later launches.
    auto primera = nucleo::iniciar_linea_comandos({"ridazer"}, {}, candado);
    ASSERT_FALSE(primera.salir);
    ASSERT_TRUE(primera.candado.tomado());
    ASSERT_TRUE(primera.candado.registrar_puerto(s->estado.puerto));

    comun::CapturaConsola captura;
    // The expected path is built from fs::current_path() while en is alive, so the relative name
    // must be resolved against the working directory before it is sent.
    EnCarpeta en(tmp.ruta());
    // Quotes, a backslash and a non-ASCII letter check that the name reaches the server intact
    // through the JSON body.
    const std::string archivo = "disco \"raro\"\\ñ.flac";
    // The second launch exits with 0 and delivers only the first file; "otro.flac" is not sent.
    auto segunda = nucleo::iniciar_linea_comandos({"ridazer", archivo, "otro.flac"}, {}, candado);
    ASSERT_TRUE(segunda.salir);
    EXPECT_EQ(*segunda.salir, 0);
    EXPECT_TRUE(captura.contiene(comun::Flujo::Error,
                                 "⚠️ Ya existe una instancia activa de Do Zevovav ejecutándose en este equipo."));
    EXPECT_TRUE(captura.contiene(comun::Flujo::Salida,
                                 "🎵 Transfiriendo orden de reproducción a la instancia activa: " + archivo));
    // One delivery queues exactly two commands: the track with its absolute path, then a "play"
    // transport action.
    auto v = vaciar(*s->cola);
    ASSERT_EQ(v.size(), 2u);
    ASSERT_TRUE(v[0].es<ComandoCola::Pista>());
    ASSERT_TRUE(v[0].como<ComandoCola::Pista>()->ruta);
    EXPECT_EQ(*v[0].como<ComandoCola::Pista>()->ruta, (fs::current_path() / archivo).string());
    ASSERT_TRUE(v[1].es<ComandoCola::Transporte>());
    EXPECT_EQ(v[1].como<ComandoCola::Transporte>()->accion, "play");
}

TEST(SegundaInstancia, SinArchivoSoloAvisa) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    CarpetaTemporal tmp;
    auto primera = plataforma::tomar_instancia_unica(tmp.ruta() / "candado");
    ASSERT_TRUE(primera.candado.registrar_puerto(s->estado.puerto));
    comun::CapturaConsola captura;
    // With no file, a second instance prints one line and queues nothing, even though a port is
    // registered.
    EXPECT_EQ(nucleo::atender_segunda_instancia(std::nullopt, tmp.ruta() / "candado"), 0);
    EXPECT_EQ(captura.lineas().size(), 1u);
    EXPECT_TRUE(vaciar(*s->cola).empty());
}

TEST(SegundaInstancia, PuertoQueApareceTardeYNadieQueEscuche) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    CarpetaTemporal tmp;
    auto primera = plataforma::tomar_instancia_unica(tmp.ruta() / "candado");
    // La primera instancia aún arranca: el puerto aparece al poco.
    std::thread registro([&] {
        // The port is registered 200 ms after atender_segunda_instancia starts, so it must keep
        // retrying the port read instead of giving up on the first miss.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        primera.candado.registrar_puerto(s->estado.puerto);
    });
    EXPECT_EQ(nucleo::atender_segunda_instancia(std::string("/m/a.flac"), tmp.ruta() / "candado"), 0);
    registro.join();
    EXPECT_EQ(vaciar(*s->cola).size(), 2u);

    // Nadie escucha en el puerto: se termina igual, dentro del plazo.
    primera.candado.registrar_puerto(puerto_libre());
    auto t0 = std::chrono::steady_clock::now();
    // Delivery to a port with no listener returns false, yet atender_segunda_instancia still exits
    // with 0; both calls together finish within 5 seconds.
    EXPECT_FALSE(nucleo::entregar_archivo("/m/a.flac", puerto_libre()));
    EXPECT_EQ(nucleo::atender_segunda_instancia(std::string("/m/a.flac"), tmp.ruta() / "candado"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST(SegundaInstancia, ServidorQueNoContestaNoPasaDelPlazo) {
    auto escucha = plataforma::escuchar_tcp("127.0.0.1", 0);  // acepta en el núcleo pero nunca contesta
    ASSERT_TRUE(escucha);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(nucleo::entregar_archivo("/m/a.flac", escucha->puerto_local()));
    auto tardo = std::chrono::steady_clock::now() - t0;
    // At least 1400 ms shows the client waits up to its reply limit before giving up, and the
    // accepted connection still counts as delivered (true).
    EXPECT_GE(tardo, std::chrono::milliseconds(1400));
    EXPECT_LT(tardo, std::chrono::milliseconds(5000));
}

TEST(SegundaInstancia, CuerpoDeLaEntrega) {
    // Backslashes and quotes in the path are escaped for JSON, while the non-ASCII letter passes
    // through unchanged.
    EXPECT_EQ(nucleo::cuerpo_entrega("C:\\x \"y\" ñ.flac"),
              "{\"accion\":\"reproducir_archivo\",\"ruta\":\"C:\\\\x \\\"y\\\" ñ.flac\"}");
}
