// El reproductor de verdad con pantalla (el Xvfb de `make test`,
// RIDAZER_PRUEBA_DISPLAY; sin él, se salta): abre su ventana con el título y el
// tamaño del reproductor sobre la página que sirve su propio servidor; la página
// habla con manejar_ipc y recibe el pulso del latido; la captura de la pantalla
// no está en blanco; y cerrar la ventana como lo hace el gestor de ventanas
// (WM_DELETE_WINDOW) termina el programa con código 0.
//
// La página es la incrustada con un guion de prueba al final, puesta en la
// carpeta de trabajo (de donde la sirve la ruta de la página): al cargar manda
// por IPC "calibrar_a4" con 431.5 Hz si viene del servidor local, y al recibir
// el primer pulso, otra con 400 + el número de argumentos del pulso (14). El
// ejecutor escribe cada calibración en la consola.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/programa_prueba.h"
#include "plataforma/ventana_web.h"
#include "remoto/pagina_incrustada.h"

// Xlib al final: sus macros (None, Status, Bool...) no deben tocar otras cabeceras.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto PLAZO = ridazer::pruebas::PLAZO_PROGRAMA;  // WebKit arranca despacio en un CI de dos núcleos cargado

constexpr std::string_view GUION_PRUEBA = R"(<script>
(function () {
  function calibrar(hz) { window.ipc.postMessage(JSON.stringify({ accion: 'calibrar_a4', a4_hz: hz })); }
  window.addEventListener('load', function () {
    calibrar(location.protocol === 'http:' && location.hostname === '127.0.0.1' && location.port !== '' ? 431.5 : 420.5);
    var pulso = window.__pulsoTelemetriaNativa60Fps, avisado = false;
    window.__pulsoTelemetriaNativa60Fps = function () {
      if (!avisado) { avisado = true; calibrar(400 + arguments.length); }
      if (pulso) return pulso.apply(this, arguments);
    };
  });
})();
</script>
)";

// El programa sin servidor de sonido (usa su dispositivo de respaldo), en la pantalla dada.
struct Entorno : ridazer::pruebas::EntornoPrograma {
    explicit Entorno(std::string pantalla_x, const std::string& nombre = "ventana_binario") : EntornoPrograma(nombre) {
        pantalla = std::move(pantalla_x);
    }
};

// La página incrustada con un guion de prueba al final, en la carpeta de trabajo
// (el programa la sirve en vez de la suya).
void poner_pagina_con_guion(const Entorno& entorno, std::string_view guion) {
    std::string pagina(ridazer::remoto::pagina_incrustada());
    const auto cierre_cuerpo = pagina.rfind("</body>");
    pagina.insert(cierre_cuerpo == std::string::npos ? pagina.size() : cierre_cuerpo, guion);
    fs::create_directories(entorno.trabajo / "interfaz_escritorio");
    std::ofstream(entorno.trabajo / "interfaz_escritorio" / "index.html", std::ios::binary) << pagina;
}

struct Programa : ridazer::pruebas::ProcesoPrograma {
    explicit Programa(const Entorno& entorno) : ProcesoPrograma(entorno, {}) {}
};

// La pantalla X vista desde fuera del programa, como la ve un gestor de ventanas.
class PantallaX {
public:
    explicit PantallaX(const std::string& nombre) : d_(XOpenDisplay(nombre.c_str())) {
        // Las ventanas del programa aparecen y desaparecen mientras se miran:
        // una ventana que ya no existe sólo da un error, que se ignora.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~PantallaX() {
        if (d_ != nullptr) XCloseDisplay(d_);
    }
    bool abierta() const { return d_ != nullptr; }

    // La ventana de primer nivel, visible, con ese título (_NET_WM_NAME en UTF-8).
    std::optional<Window> buscar(std::string_view titulo) {
        Window raiz_ret = 0, padre = 0, *hijos = nullptr;
        unsigned n = 0;
        std::optional<Window> hallada;
        if (!XQueryTree(d_, DefaultRootWindow(d_), &raiz_ret, &padre, &hijos, &n)) return std::nullopt;
        for (unsigned i = 0; i < n && !hallada; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d_, hijos[i], &a) || a.map_state != IsViewable) continue;
            if (titulo_de(hijos[i]) == titulo) hallada = hijos[i];
        }
        if (hijos != nullptr) XFree(hijos);
        return hallada;
    }

    std::string titulo_de(Window w) {
        Atom tipo = 0;
        int formato = 0;
        unsigned long cantidad = 0, resto = 0;
        unsigned char* datos = nullptr;
        std::string t;
        if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(d_, "UTF8_STRING", False), &tipo, &formato, &cantidad, &resto,
                               &datos) == Success &&
            datos != nullptr) {
            t.assign(reinterpret_cast<const char*>(datos), cantidad);
        }
        if (datos != nullptr) XFree(datos);
        return t;
    }

    XWindowAttributes atributos(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(d_, w, &a);
        return a;
    }

    // Lo que hace la X del gestor de ventanas: WM_PROTOCOLS / WM_DELETE_WINDOW.
    void pedir_cierre(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d_, w, False, NoEventMask, &e);
        XFlush(d_);
    }

    // La pantalla entera como RGB (0xRRGGBB por píxel).
    ridazer::plataforma::Instantanea capturar() {
        ridazer::plataforma::Instantanea img;
        const Window raiz = DefaultRootWindow(d_);
        const XWindowAttributes a = atributos(raiz);
        XImage* x = XGetImage(d_, raiz, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
        if (x == nullptr) return img;
        img.ancho = a.width;
        img.alto = a.height;
        img.pixeles.reserve(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
        auto canal = [](unsigned long p, unsigned long mascara) -> std::uint32_t {
            if (mascara == 0) return 0;
            int desplazamiento = 0;
            while (((mascara >> desplazamiento) & 1u) == 0) ++desplazamiento;
            const unsigned long maximo = mascara >> desplazamiento;
            return static_cast<std::uint32_t>(((p & mascara) >> desplazamiento) * 255u / maximo);
        };
        for (int y = 0; y < a.height; ++y)
            for (int xx = 0; xx < a.width; ++xx) {
                const unsigned long p = XGetPixel(x, xx, y);
                img.pixeles.push_back(canal(p, x->red_mask) << 16 | canal(p, x->green_mask) << 8 |
                                      canal(p, x->blue_mask));
            }
        XDestroyImage(x);
        return img;
    }

private:
    Display* d_;
};

bool guardar_png(const ridazer::plataforma::Instantanea& img, const fs::path& ruta) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, img.ancho, img.alto);
    cairo_surface_flush(s);
    unsigned char* datos = cairo_image_surface_get_data(s);
    const int paso = cairo_image_surface_get_stride(s);
    for (int y = 0; y < img.alto; ++y) {
        auto* fila = reinterpret_cast<std::uint32_t*>(datos + y * paso);
        for (int x = 0; x < img.ancho; ++x) fila[x] = img.pixeles[static_cast<std::size_t>(y * img.ancho + x)];
    }
    cairo_surface_mark_dirty(s);
    const bool ok = cairo_surface_write_to_png(s, ruta.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

// Desviación típica de la luminancia: una pantalla lisa da casi 0.
double desviacion_luminancia(const ridazer::plataforma::Instantanea& img) {
    double suma = 0.0, suma2 = 0.0;
    for (std::uint32_t p : img.pixeles) {
        const double l = 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
        suma += l;
        suma2 += l * l;
    }
    const double n = static_cast<double>(img.pixeles.size());
    const double media = suma / n;
    return std::sqrt(std::max(0.0, suma2 / n - media * media));
}

// La ventana de ese título en cuanto aparece, o nada si no aparece en el plazo.
std::optional<Window> esperar_ventana(PantallaX& x, const std::string& titulo) {
    std::optional<Window> ventana;
    for (auto fin = std::chrono::steady_clock::now() + PLAZO; !ventana && std::chrono::steady_clock::now() < fin;) {
        ventana = x.buscar(titulo);
        if (!ventana) std::this_thread::sleep_for(100ms);
    }
    return ventana;
}

TEST(VentanaBinarioSerie, AbreLaPaginaDelServidorHablaPorIpcSeCapturaYCierraConCero) {
    const char* pantalla = std::getenv("RIDAZER_PRUEBA_DISPLAY");
    if (pantalla == nullptr || *pantalla == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_DISPLAY";
    PantallaX x(pantalla);
    ASSERT_TRUE(x.abierta()) << "no se pudo abrir la pantalla " << pantalla;

    Entorno entorno(pantalla);
    // La página incrustada con el guion de prueba, en la carpeta de trabajo.
    poner_pagina_con_guion(entorno, GUION_PRUEBA);

    Programa p(entorno);
    ASSERT_TRUE(p.esperar_texto("Ventana de escritorio activa")) << p.salida();

    // La ventana del reproductor, con su título y su tamaño.
    const std::string titulo(ridazer::plataforma::TITULO_VENTANA);
    const std::optional<Window> ventana = esperar_ventana(x, titulo);
    ASSERT_TRUE(ventana) << "no apareció la ventana \"" << titulo << "\"\n" << p.salida();
    const XWindowAttributes a = x.atributos(*ventana);
    EXPECT_EQ(a.width, 1280);
    EXPECT_EQ(a.height, 880);

    // La página vino del servidor local y su mensaje llegó a manejar_ipc; el
    // pulso del latido llegó a su función con sus 14 argumentos.
    EXPECT_TRUE(p.esperar_texto("Referencia calibrada a A4 = 431.5 Hz")) << p.salida();
    EXPECT_TRUE(p.esperar_texto("Referencia calibrada a A4 = 414.0 Hz")) << p.salida();
    EXPECT_EQ(p.salida().find("Fallo al abrir URL local"), std::string::npos) << p.salida();
    // Sin GPU (la pantalla de prueba no tiene), la vista dibuja sin composición
    // acelerada y lo dice una vez.
    EXPECT_EQ(p.salida().find("Sin GPU para la vista web") != std::string::npos,
              !ridazer::plataforma::composicion_acelerada_aqui())
        << p.salida();
    // La vista guarda sus datos en una carpeta propia de este proceso.
    // Una sola carpeta de datos estable: lo que la página guardó sigue tras reiniciar.
    EXPECT_TRUE(fs::is_directory(entorno.home / ".local/share/DoZevovav" / "webview_data"));

    // Captura de la pantalla (la ventana la llena) en cuanto la página se pintó:
    // antes sólo se ve el fondo liso de la ventana.
    auto pintada = [](const ridazer::plataforma::Instantanea& i) {
        return std::set<std::uint32_t>(i.pixeles.begin(), i.pixeles.end()).size() >= 64 &&
               desviacion_luminancia(i) > 8.0;
    };
    auto img = x.capturar();
    for (auto fin = std::chrono::steady_clock::now() + PLAZO; !pintada(img) && std::chrono::steady_clock::now() < fin;) {
        std::this_thread::sleep_for(500ms);
        img = x.capturar();
    }
    std::this_thread::sleep_for(2s);  // que termine de pintar lo que carga después
    img = x.capturar();
    ASSERT_EQ(img.ancho, 1280);
    ASSERT_EQ(img.alto, 880);
    const fs::path png = fs::path(RIDAZER_DIR_BINARIO) / "ventana_binario_captura.png";
    EXPECT_TRUE(guardar_png(img, png));
    const std::set<std::uint32_t> colores(img.pixeles.begin(), img.pixeles.end());
    EXPECT_GE(colores.size(), 64u) << "la captura parece en blanco: " << png;
    EXPECT_GT(desviacion_luminancia(img), 8.0) << "la captura parece lisa: " << png;

    // Cerrar la ventana termina el programa con 0.
    ASSERT_TRUE(p.vivo()) << p.salida();
    x.pedir_cierre(*ventana);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
    EXPECT_FALSE(fs::exists(entorno.trabajo / "ridazer_crash.log"));
}

// Una tubería con nombre en lugar de la página de la carpeta de trabajo no
// retiene el arranque: la ventana se abre con la página incrustada (servida
// también por la ruta de la página) y SIGTERM termina el programa con 0. Si el
// arranque se queda esperando en la tubería, la prueba falla al vencer el plazo
// y el programa se mata al salir de ella.
TEST(VentanaBinarioSerie, UnaTuberiaConElNombreDeLaPaginaNoRetieneLaVentana) {
    const char* pantalla = std::getenv("RIDAZER_PRUEBA_DISPLAY");
    if (pantalla == nullptr || *pantalla == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_DISPLAY";
    PantallaX x(pantalla);
    ASSERT_TRUE(x.abierta()) << "no se pudo abrir la pantalla " << pantalla;

    Entorno entorno(pantalla, "ventana_tuberia");
    fs::create_directories(entorno.trabajo / "interfaz_escritorio");
    ASSERT_EQ(::mkfifo((entorno.trabajo / "interfaz_escritorio" / "index.html").c_str(), 0600), 0);

    Programa p(entorno);
    ASSERT_TRUE(p.esperar_texto("Ventana de escritorio activa")) << p.salida();
    const std::string titulo(ridazer::plataforma::TITULO_VENTANA);
    const std::optional<Window> ventana = esperar_ventana(x, titulo);
    ASSERT_TRUE(ventana) << "no apareció la ventana \"" << titulo << "\"\n" << p.salida();

    // La ruta de la página sirve la incrustada.
    const auto puerto = ridazer::pruebas::puerto_anunciado(p.salida());
    ASSERT_TRUE(puerto) << p.salida();
    const std::string servida = ridazer::pruebas::pedir_programa(*puerto, "/");
    EXPECT_NE(servida.find("window.PUERTO_RIDAZER_NATIVO = " + std::to_string(*puerto)), std::string::npos);
    EXPECT_NE(servida.find("</html>"), std::string::npos) << servida.substr(0, 300);

    ASSERT_TRUE(p.vivo()) << p.salida();
    p.senal(SIGTERM);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
}

// Los desplegables con los estilos de la página, sobre un fondo negro en sitios
// fijos: el de la paleta de la cabecera (con su estilo propio) y uno sin clase
// (sólo con las reglas comunes). Listo, avisa por IPC con una calibración de 436.5 Hz.
constexpr std::string_view GUION_DESPLEGABLES = R"(<script>
window.addEventListener('load', function () {
  var capa = document.createElement('div');
  capa.style.cssText = 'position:fixed;inset:0;background:#000;z-index:2147483647';
  var tonal = document.getElementById('select-estilo-tonal');
  var suelto = document.createElement('select');
  ['Primera opción', 'Segunda opción'].forEach(function (t) { suelto.appendChild(new Option(t, t)); });
  [[tonal, 40], [suelto, 120]].forEach(function (par) {
    par[0].style.cssText += ';position:absolute;left:40px;top:' + par[1] + 'px;width:220px;height:26px;max-width:none;margin:0';
    capa.appendChild(par[0]);
  });
  document.body.appendChild(capa);
  requestAnimationFrame(function () { requestAnimationFrame(function () {
    setTimeout(function () {
      window.ipc.postMessage(JSON.stringify({ accion: 'calibrar_a4', a4_hz: 436.5 }));
    }, 300);
  }); });
});
</script>
)";

struct Luminancia {
    double media = 0.0;
    double claros = 0.0;    // fracción de píxeles con luminancia > 200
    double visibles = 0.0;  // fracción con luminancia > 110 (texto claro sobre fondo oscuro)
};

Luminancia luminancia_de(const ridazer::plataforma::Instantanea& img, int x0, int y0, int ancho, int alto) {
    Luminancia l;
    std::size_t n = 0, claros = 0, visibles = 0;
    for (int y = y0; y < y0 + alto && y < img.alto; ++y)
        for (int x = x0; x < x0 + ancho && x < img.ancho; ++x) {
            const std::uint32_t p = img.pixeles[static_cast<std::size_t>(y * img.ancho + x)];
            const double v = 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
            l.media += v;
            if (v > 200.0) ++claros;
            if (v > 110.0) ++visibles;
            ++n;
        }
    if (n > 0) {
        l.media /= static_cast<double>(n);
        l.claros = static_cast<double>(claros) / static_cast<double>(n);
        l.visibles = static_cast<double>(visibles) / static_cast<double>(n);
    }
    return l;
}

TEST(VentanaBinarioSerie, LosDesplegablesSeVenOscurosConTextoClaroComoEnElNavegador) {
    const char* pantalla = std::getenv("RIDAZER_PRUEBA_DISPLAY");
    if (pantalla == nullptr || *pantalla == '\0') GTEST_SKIP() << "sin RIDAZER_PRUEBA_DISPLAY";
    PantallaX x(pantalla);
    ASSERT_TRUE(x.abierta()) << "no se pudo abrir la pantalla " << pantalla;

    Entorno entorno(pantalla, "ventana_desplegables");
    poner_pagina_con_guion(entorno, GUION_DESPLEGABLES);

    Programa p(entorno);
    ASSERT_TRUE(p.esperar_texto("Ventana de escritorio activa")) << p.salida();
    const std::string titulo(ridazer::plataforma::TITULO_VENTANA);
    const std::optional<Window> ventana = esperar_ventana(x, titulo);
    ASSERT_TRUE(ventana) << p.salida();
    ASSERT_TRUE(p.esperar_texto("Referencia calibrada a A4 = 436.5 Hz")) << p.salida();
    std::this_thread::sleep_for(1s);
    const XWindowAttributes a = x.atributos(*ventana);
    const auto img = x.capturar();
    const fs::path png = fs::path(RIDAZER_DIR_BINARIO) / "ventana_desplegables_captura.png";
    EXPECT_TRUE(guardar_png(img, png));

    // El interior de cada desplegable (sin su borde): fondo oscuro y algo de texto
    // claro encima. Una caja blanca del tema da una media alta y muchos claros.
    for (const int arriba : {40, 120}) {
        const Luminancia l = luminancia_de(img, a.x + 43, a.y + arriba + 3, 214, 20);
        EXPECT_LT(l.media, 90.0) << "desplegable en y=" << arriba << " claro: " << png;
        EXPECT_LT(l.claros, 0.25) << "desplegable en y=" << arriba << ": " << png;
        EXPECT_GT(l.visibles, 0.01) << "desplegable en y=" << arriba << " sin texto visible: " << png;
    }
    x.pedir_cierre(*ventana);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
}

}  // namespace
