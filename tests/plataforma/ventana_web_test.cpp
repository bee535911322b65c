// La ventana con su vista web: la página servida por el propio servidor HTTP,
// el puente IPC hasta manejar_ipc, los empujes a funciones de la página, la
// navegación limitada al origen local y el respaldo en memoria. Las pruebas con
// pantalla usan el Xvfb de `make test` (RIDAZER_PRUEBA_DISPLAY) y se saltan sin él.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <optional>
#include <iterator>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "apoyo/archivos.h"
#include "apoyo/carpeta_temporal.h"
#include "apoyo/entorno_temporal.h"
#include "comun/consola.h"
#include "comun/numeros_json.h"
#include "mensajes/cola_comandos.h"
#include "nucleo/manejar_ipc.h"
#include "plataforma/sockets.h"
#include "plataforma/ventana_web.h"
#include "remoto/ayudantes_http.h"
#include "remoto/pagina_incrustada.h"

namespace ridazer::plataforma {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto PLAZO_CARGA = 90s;  // CI de dos núcleos cargado: WebKit arranca despacio

// ---------------------------------------------------------------- sin pantalla

TEST(VentanaWebPiezas, OrigenLocalExacto) {
    const std::string o = origen_local(8450);
    EXPECT_EQ(direccion_local(8450), "http://127.0.0.1:8450/");
    EXPECT_TRUE(uri_en_origen("http://127.0.0.1:8450/", o));
    EXPECT_TRUE(uri_en_origen("http://127.0.0.1:8450", o));
    EXPECT_TRUE(uri_en_origen("http://127.0.0.1:8450/api/x?y=1#z", o));
    EXPECT_TRUE(uri_en_origen("HTTP://127.0.0.1:8450/", o));
    EXPECT_FALSE(uri_en_origen("http://127.0.0.1:84501/", o));
    EXPECT_FALSE(uri_en_origen("http://127.0.0.1:8450.evil.example/", o));
    EXPECT_FALSE(uri_en_origen("http://127.0.0.1:8450@evil.example/", o));
    EXPECT_FALSE(uri_en_origen("https://127.0.0.1:8450/", o));
    EXPECT_FALSE(uri_en_origen("http://localhost:8450/", o));
    EXPECT_FALSE(uri_en_origen("file:///etc/passwd", o));
    EXPECT_FALSE(uri_en_origen("", o));
}

TEST(VentanaWebPiezas, MicrofonoSoloParaLaPaginaPropia) {
    const std::string o = "http://127.0.0.1:8443";
    struct Caso { const char* uri; bool audio, video, concedido; };
    const Caso casos[] = {
        {"http://127.0.0.1:8443/", true, false, true},
        {"http://127.0.0.1:8443/#megafonia", true, false, true},
        {"http://127.0.0.1:8443/", true, true, false},
        {"http://127.0.0.1:8443/", false, true, false},
        {"http://127.0.0.1:84430/", true, false, false},
        {"https://otro.example/", true, false, false},
        {"", true, false, false},
    };
    for (const Caso& c : casos) EXPECT_EQ(conceder_microfono(c.uri, o, c.audio, c.video), c.concedido) << c.uri;
}

TEST(VentanaWebPiezas, CarpetaDeDatosEstable) {
    const char* antes_xdg = std::getenv("XDG_DATA_HOME");
    const char* antes_home = std::getenv("HOME");
    const std::string xdg = antes_xdg ? antes_xdg : "", home = antes_home ? antes_home : "";
    setenv("XDG_DATA_HOME", "/datos/xdg", 1);
    EXPECT_EQ(carpeta_datos_web(), fs::path("/datos/xdg/DoZevovav/webview_data"));
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(carpeta_datos_web(), fs::path("/home/u/.local/share/DoZevovav/webview_data"));
    unsetenv("HOME");
    EXPECT_EQ(carpeta_datos_web(), fs::temp_directory_path() / "DoZevovav" / "webview_data");
    if (antes_xdg) setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    if (antes_home) setenv("HOME", home.c_str(), 1);
    else unsetenv("HOME");
}

TEST(VentanaWebPiezas, ComposicionAceleradaSoloConGpuYSinGlPorSoftware) {
    struct Caso {
        bool nodo;
        const char* gl;
        bool acelerada;
    };
    const Caso casos[] = {
        {true, "", true},      {true, "0", true},      {true, "false", true}, {true, "No", true},
        {true, "1", false},    {true, "true", false},  {true, "yes", false},  {true, "TRUE", false},
        {false, "", false},    {false, "0", false},    {false, "1", false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(composicion_acelerada(c.nodo, c.gl), c.acelerada) << "nodo " << c.nodo << ", gl \"" << c.gl << '"';
}

TEST(VentanaWebPiezas, PaginaInicialPorOrdenDeCandidatos) {
    const pruebas::CarpetaTemporal tmp;
    const fs::path& base = tmp.ruta();
    const fs::path trabajo = base / "trabajo", ejecutable = base / "bin";
    fs::create_directories(trabajo);
    fs::create_directories(ejecutable);
    constexpr std::size_t TOPE = 1u << 20;
    EXPECT_EQ(leer_pagina_inicial_en("incrustada", trabajo, ejecutable, TOPE), "incrustada");
    EXPECT_EQ(leer_pagina_inicial_en("incrustada", trabajo, "", TOPE), "incrustada");
    pruebas::escribir_archivo(ejecutable / "interfaz_escritorio" / "index.html", "junto al ejecutable");
    EXPECT_EQ(leer_pagina_inicial_en("incrustada", trabajo, ejecutable, TOPE), "junto al ejecutable");
    pruebas::escribir_archivo(trabajo / "interfaz_escritorio" / "index.html", "de la carpeta de trabajo");
    EXPECT_EQ(leer_pagina_inicial_en("incrustada", trabajo, ejecutable, TOPE), "de la carpeta de trabajo");
    // Un candidato que no es UTF-8 se salta en silencio.
    pruebas::escribir_archivo(trabajo / "interfaz_escritorio" / "index.html", "mal \xff\xfe");
    EXPECT_EQ(leer_pagina_inicial_en("incrustada", trabajo, ejecutable, TOPE), "junto al ejecutable");
}

// Lo que no es un archivo regular de hasta el tope se salta: uno mayor, una
// tubería con nombre (sin escritor: abrirla a la espera dejaba la ventana sin
// arrancar) y una carpeta. Si la lectura se queda esperando en la tubería, un
// hilo de rescate abre su otro extremo pasados unos segundos para que la
// prueba falle en vez de colgarse.
TEST(VentanaWebPiezas, PaginaInicialSoloDeUnArchivoRegularHastaElTope) {
    const pruebas::CarpetaTemporal tmp;
    const fs::path trabajo = tmp.ruta() / "trabajo", ejecutable = tmp.ruta() / "bin";
    const fs::path pagina_trabajo = trabajo / "interfaz_escritorio" / "index.html";
    pruebas::escribir_archivo(ejecutable / "interfaz_escritorio" / "index.html", "junto al ejecutable");
    fs::create_directories(pagina_trabajo.parent_path());

    // Justo en el tope vale; un byte más, no.
    const std::string justa(64, 'a');
    pruebas::escribir_archivo(pagina_trabajo, justa);
    EXPECT_EQ(leer_pagina_inicial_en("incrustada", trabajo, ejecutable, justa.size()), justa);
    pruebas::escribir_archivo(pagina_trabajo, justa + "a");
    EXPECT_EQ(leer_pagina_inicial_en("incrustada", trabajo, ejecutable, justa.size()), "junto al ejecutable");

    struct Caso {
        const char* nombre;
        bool tuberia;  // si no, una carpeta
    };
    for (const Caso c : {Caso{"tubería", true}, Caso{"carpeta", false}}) {
        SCOPED_TRACE(c.nombre);
        fs::remove_all(pagina_trabajo);
        if (c.tuberia) ASSERT_EQ(::mkfifo(pagina_trabajo.c_str(), 0600), 0);
        else fs::create_directories(pagina_trabajo);
        std::atomic<bool> hecho{false};
        bool rescatada = false;
        std::thread rescate([&] {
            const auto limite = std::chrono::steady_clock::now() + 5s;
            while (!hecho.load() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(10ms);
            while (c.tuberia && !hecho.load()) {
                const int fd = ::open(pagina_trabajo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    rescatada = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(10ms);
            }
        });
        const std::string leida = leer_pagina_inicial_en("incrustada", trabajo, ejecutable, 1u << 20);
        hecho = true;
        rescate.join();
        EXPECT_FALSE(rescatada) << "la lectura esperó a un escritor de la tubería";
        EXPECT_EQ(leida, "junto al ejecutable");
    }
    // Con el ejecutable sin página, lo mismo cae en la incrustada.
    fs::remove_all(ejecutable / "interfaz_escritorio");
    EXPECT_EQ(leer_pagina_inicial_en("incrustada", trabajo, ejecutable, 1u << 20), "incrustada");
}

// ---------------------------------------------------------------- con pantalla

class VentanaWebSerie : public ::testing::Test {
protected:
    void SetUp() override {
        const char* pantalla = std::getenv("RIDAZER_PRUEBA_DISPLAY");
        if (pantalla == nullptr || *pantalla == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_DISPLAY";
        setenv("DISPLAY", pantalla, 1);
        unsetenv("WAYLAND_DISPLAY");
        ASSERT_TRUE(iniciar_pantalla());
        servidor = pruebas::arrancar_servidor_prueba();
        ASSERT_NE(servidor, nullptr);
        ipc.cola_comandos = cola;
        carpeta_datos.emplace();
        datos = carpeta_datos->ruta();
    }
    void TearDown() override {
        ventana.reset();
        // Los procesos de WebKit pueden seguir escribiendo su almacenamiento un
        // momento después de cerrar la vista: se reintenta sin hacer fallar la prueba.
        for (int intento = 0; !datos.empty() && intento < 20; ++intento) {
            std::error_code ec;
            fs::remove_all(datos, ec);
            if (!ec) break;
            std::this_thread::sleep_for(100ms);
        }
    }

    ConfigVentanaWeb config() {
        ConfigVentanaWeb c;
        c.puerto = servidor->estado.puerto;
        c.carpeta_datos = datos / "webview_data_1";
        c.pagina_memoria = std::string(remoto::pagina_incrustada());
        c.manejador_ipc = [this](std::string_view m) {
            mensajes.emplace_back(m);
            nucleo::manejar_ipc(ipc, m);
        };
        return c;
    }

    void abrir(ConfigVentanaWeb c) {
        auto v = VentanaWeb::crear(std::move(c));
        ASSERT_TRUE(v) << v.error();
        ventana = std::move(v).valor();
        ASSERT_TRUE(atender_eventos_hasta([&] { return ventana->pagina_cargada(); }, PLAZO_CARGA))
            << "la página no terminó de cargar: " << ventana->uri();
    }

    std::string evaluar(std::string_view guion) {
        std::optional<comun::Resultado<std::string>> r;
        ventana->evaluar_guion_con_resultado(guion, [&](comun::Resultado<std::string> x) { r = std::move(x); });
        if (!atender_eventos_hasta([&] { return r.has_value(); }, 30s)) return "<sin respuesta>";
        return *r ? r->valor() : "<error: " + r->error() + ">";
    }

    std::vector<mensajes::ComandoCola> vaciar_cola() {
        std::vector<mensajes::ComandoCola> v;
        while (auto c = cola->sacar()) v.push_back(std::move(*c));
        return v;
    }

    std::unique_ptr<pruebas::ServidorPrueba> servidor;
    std::shared_ptr<mensajes::ColaComandos> cola = mensajes::crear_cola_comandos();
    nucleo::ContextoIpc ipc;
    std::vector<std::string> mensajes;
    std::optional<pruebas::CarpetaTemporal> carpeta_datos;
    fs::path datos;
    std::unique_ptr<VentanaWeb> ventana;
};

TEST_F(VentanaWebSerie, AbreLaPaginaDelServidorCapturaYHablaPorIpc) {
    abrir(config());
    EXPECT_FALSE(ventana->en_memoria());
    EXPECT_EQ(ventana->uri(), direccion_local(servidor->estado.puerto));
    EXPECT_TRUE(fs::is_directory(datos / "webview_data_1"));
    EXPECT_EQ(evaluar("document.title.length > 0 && typeof window.ipc.postMessage"), "function");

    // Una orden de la página llega a manejar_ipc por el canal IPC y queda en la cola.
    mensajes.clear();
    vaciar_cola();
    EXPECT_EQ(evaluar("enviarComando('next'); 'enviado'"), "enviado");
    ASSERT_TRUE(atender_eventos_hasta([&] { return !mensajes.empty(); }, 30s));
    EXPECT_EQ(mensajes.front(), R"({"accion":"next"})");
    auto ordenes = vaciar_cola();
    ASSERT_EQ(ordenes.size(), 1u);
    const auto* t = std::get_if<mensajes::ComandoCola::Transporte>(&ordenes[0].valor);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string_view(t->accion), "next");

    // Un empuje llega a una función global de la página.
    ventana->evaluar_guion(
        "if(window.__pulsoTelemetriaNativa60Fps)window.__pulsoTelemetriaNativa60Fps(0.500,0.250,12.00,180.00,"
        "true,false,[0.1000],[0.100,-0.100],0.200,0.300,0.400,1.000,1.000,0.0);");
    EXPECT_EQ(evaluar("String(typeof window.__ultimoPulsoNativo === 'number' && datosAudioReal.pico_l)"), "0.5");

    // Captura de la vista en la carpeta de compilación: no está en blanco.
    atender_eventos_hasta([] { return false; }, 2s);  // deja pintar la página
    std::optional<comun::Resultado<Instantanea>> img;
    const fs::path png = fs::path(RIDAZER_DIR_BINARIO) / "ventana_web_captura.png";
    ventana->capturar(png, [&](comun::Resultado<Instantanea> r) { img = std::move(r); });
    ASSERT_TRUE(atender_eventos_hasta([&] { return img.has_value(); }, 60s));
    ASSERT_TRUE(*img) << img->error();
    const Instantanea& i = img->valor();
    EXPECT_GE(i.ancho, 600);
    EXPECT_GE(i.alto, 400);
    std::set<std::uint32_t> colores(i.pixeles.begin(), i.pixeles.end());
    EXPECT_GE(colores.size(), 16u) << "la captura parece en blanco";
    EXPECT_GT(fs::file_size(png), 1000u);
}

TEST_F(VentanaWebSerie, UnTextoEmpujadoLlegaIntactoYNoEscapaDeSuLiteral) {
    abrir(config());
    const std::string texto =
        "comillas \" ' ` barra \\ </script><img src=x onerror=\"window.__x=1\"> ñ\u2028línea\u2029párrafo\n\t\x01" "fin";
    const std::string literal = comun::literal_texto_pagina(texto);
    EXPECT_EQ(literal.find('<'), std::string::npos);
    EXPECT_EQ(literal.find("\u2028"), std::string::npos);
    EXPECT_EQ(literal.find("\u2029"), std::string::npos);
    ventana->evaluar_guion("window.__t = " + literal + ";");
    EXPECT_EQ(evaluar("String(window.__t)"), texto);
    EXPECT_EQ(evaluar("typeof window.__x + ' ' + document.querySelectorAll('img[src=x]').length"), "undefined 0");
}

TEST_F(VentanaWebSerie, UnMarcoDeOtroOrigenNoCargaNiHablaPorIpc) {
    abrir(config());
    // Otro origen del bucle local que, si se cargara en un marco, hablaría por el canal IPC.
    auto escucha = escuchar_tcp("127.0.0.1", 0);
    ASSERT_TRUE(escucha) << escucha.error();
    const std::uint16_t puerto = escucha->puerto_local();
    std::atomic<int> peticiones{0};
    std::thread hilo([&] {
        for (;;) {
            auto c = aceptar(*escucha);
            if (!c) return;
            char buf[4096];
            const long n = c->recibir_antes_de(buf, sizeof buf, 10s);
            if (n >= 3 && std::string_view(buf, 3) == "FIN") return;
            ++peticiones;
            c->enviar_todo(
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                "<script>window.webkit.messageHandlers.ipc.postMessage('{\"accion\":\"play\"}');</script>");
        }
    });
    mensajes.clear();
    ventana->evaluar_guion(fmt::format(
        "var f = document.createElement('iframe'); f.src = 'http://127.0.0.1:{}/marco'; document.body.appendChild(f);",
        puerto));
    atender_eventos_hasta([] { return false; }, 4s);
    EXPECT_EQ(peticiones.load(), 0);
    EXPECT_TRUE(mensajes.empty()) << mensajes.front();
    EXPECT_EQ(ventana->uri(), direccion_local(servidor->estado.puerto));
    auto fin = conectar_tcp("127.0.0.1", puerto, 10s);
    if (fin) fin->enviar_todo("FIN");
    hilo.join();
}

TEST_F(VentanaWebSerie, NoNavegaFueraDelOrigenLocal) {
    abrir(config());
    const std::string antes = ventana->uri();
    // Otro servidor en otro puerto del bucle local: otro origen.
    auto otro = pruebas::arrancar_servidor_prueba();
    ASSERT_NE(otro, nullptr);
    ventana->evaluar_guion(fmt::format("location.href = 'http://127.0.0.1:{}/';", otro->estado.puerto));
    ventana->evaluar_guion("window.open('http://example.invalid/', '_blank');");
    atender_eventos_hasta([] { return false; }, 3s);
    EXPECT_EQ(ventana->uri(), antes);
    EXPECT_EQ(evaluar("typeof enviarComando"), "function");
    // Dentro del mismo origen sí navega.
    ventana->evaluar_guion("location.href = '/?otra=1';");
    EXPECT_TRUE(atender_eventos_hasta([&] { return ventana->uri().find("otra=1") != std::string::npos; }, 60s));
}

// Una descarga de la página (la exportación de una hoja) va a la carpeta de
// descargas del usuario con su nombre, y la segunda no pisa la primera.
TEST_F(VentanaWebSerie, UnaDescargaDeLaPaginaVaALaCarpetaDeDescargasSinPisar) {
    const fs::path descargas = datos / "Mis Descargas";
    pruebas::escribir_archivo(datos / "cfg" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + descargas.string() + "\"\n");
    pruebas::EntornoTemporal config_usuario("XDG_CONFIG_HOME", (datos / "cfg").string());
    abrir(config());
    const std::string bajar =
        "(() => { const a = document.createElement('a');"
        " a.href = URL.createObjectURL(new Blob(['hoja ' + (window.__n = (window.__n || 0) + 1)], {type: 'text/plain'}));"
        " a.download = '../Artista - Arreglo_DoZevovav.txt'; document.body.appendChild(a); a.click(); a.remove();"
        " return 'ok'; })()";
    const fs::path primera = descargas / "Artista - Arreglo_DoZevovav.txt";
    const fs::path segunda = descargas / "Artista - Arreglo_DoZevovav (2).txt";
    const auto contenido = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(evaluar(bajar), "ok");
    EXPECT_TRUE(atender_eventos_hasta([&] { return contenido(primera) == "hoja 1"; }, 60s));
    EXPECT_EQ(evaluar(bajar), "ok");
    EXPECT_TRUE(atender_eventos_hasta([&] { return contenido(segunda) == "hoja 2"; }, 60s));
    EXPECT_EQ(contenido(primera), "hoja 1");
    EXPECT_FALSE(fs::exists(datos / "Artista - Arreglo_DoZevovav.txt"));
}

TEST_F(VentanaWebSerie, RespaldoEnMemoriaEsDelMismoOrigen) {
    auto c = config();
    c.forzar_fallo_direccion = true;
    c.pagina_memoria =
        "<!doctype html><html><head><meta charset='utf-8'><title>m</title></head><body>"
        "<h1>Memoria</h1><script>window.ipc.postMessage(JSON.stringify({accion:'play'}));</script></body></html>";
    comun::CapturaConsola consola;
    abrir(std::move(c));
    EXPECT_TRUE(ventana->en_memoria());
    EXPECT_TRUE(consola.contiene(comun::Flujo::Error,
                                 "⚠️ [WebView2] Fallo al abrir URL local (fallo forzado). Probando modo memoria HTML..."));
    EXPECT_EQ(ventana->uri(), direccion_local(servidor->estado.puerto));
    ASSERT_TRUE(atender_eventos_hasta([&] { return !mensajes.empty(); }, 30s));
    EXPECT_EQ(mensajes.front(), R"({"accion":"play"})");
    // Mismo origen que el servidor: sus rutas contestan a la página sin CORS.
    ventana->evaluar_guion(
        "window.__r = 'pendiente'; fetch('/api/telemetria').then(r => r.json())"
        ".then(j => { window.__r = 'ok ' + Object.keys(j).length; }, e => { window.__r = 'error ' + e; });");
    std::string r;
    atender_eventos_hasta([&] { return (r = evaluar("String(window.__r)")) != "pendiente"; }, 60s);
    EXPECT_EQ(r, "ok 44");
}

TEST_F(VentanaWebSerie, CierreDeLaVentanaTerminaElBucle) {
    abrir(config());
    int pasadas = 0;
    bool cierre = false;
    std::vector<std::chrono::steady_clock::time_point> instantes;
    ventana->correr_bucle([&](const EventoVentana& e, ControlVentana& c) {
        if (std::holds_alternative<EventoVentana::AntesDeEsperar>(e.tipo)) {
            instantes.push_back(std::chrono::steady_clock::now());
            if (++pasadas == 5) ventana->evaluar_guion("window.close();");  // la página no puede cerrarla
            if (pasadas == 10) ventana->pedir_cierre();  // como la X del gestor de ventanas
            c.despertar = instantes.back() + std::chrono::milliseconds(16);
        } else if (std::holds_alternative<EventoVentana::CierrePedido>(e.tipo)) {
            cierre = true;
            c.salir = true;
        }
    });
    EXPECT_TRUE(cierre);
    EXPECT_GE(pasadas, 10);
    // Rearmado 16 ms después de cada pasada (con holgura para una máquina cargada).
    for (std::size_t k = 1; k < instantes.size(); ++k) EXPECT_GE(instantes[k] - instantes[k - 1], 15ms);
}

}  // namespace
}  // namespace ridazer::plataforma
