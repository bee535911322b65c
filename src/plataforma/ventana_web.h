#pragma once
// La ventana principal con su vista web (GTK 3 + WebKitGTK 4.1) y el bucle de
// ventanas del hilo principal. GTK y WebKit viven en el módulo
// libridazer_ventana.so (ventana_gtk/), que se abre la primera vez que hace
// falta y sólo si el entorno nombra una pantalla (DISPLAY, WAYLAND_DISPLAY o
// GDK_BACKEND): sin ella no se carga.
//
// La vista abre la página del servidor local ("http://127.0.0.1:<puerto>/");
// sólo si no se puede crear así muestra el texto de la página guardado en
// memoria, cargado con la dirección del servidor como base para que sea del
// mismo origen. `window.ipc.postMessage(texto)` lo define un guion de usuario
// al empezar cada documento y llega, en el hilo principal, al manejador IPC
// dado. La vista sólo navega dentro de su origen de bucle local, y los
// mensajes IPC de una página de otro origen se descartan.
//
// Todo se usa desde el hilo que llamó a `iniciar_pantalla` (el principal).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "comun/resultado.h"

namespace ridazer::plataforma {

inline constexpr std::string_view TITULO_VENTANA = "Do Zevovav • Master Audiófilo EST. 2026";
inline constexpr int ANCHO_VENTANA = 1280;
inline constexpr int ALTO_VENTANA = 880;
inline constexpr int ANCHO_MINIMO_VENTANA = 360;
inline constexpr int ALTO_MINIMO_VENTANA = 90;

// Abre la conexión con la pantalla (una vez por proceso). false: no hay
// pantalla (o no se pudo cargar la capa de ventana, con un aviso); el
// programa sigue sin ventana.
bool iniciar_pantalla();

// "http://127.0.0.1:<puerto>/"
std::string direccion_local(std::uint16_t puerto);
// "http://127.0.0.1:<puerto>": el único origen en que navega la vista.
std::string origen_local(std::uint16_t puerto);
// ¿Pertenece `uri` a `origen` (esquema, máquina y puerto exactos)?
bool uri_en_origen(std::string_view uri, std::string_view origen);

// ¿Se concede un pedido de medios? Sólo el micrófono (sin cámara) y sólo a la
// página del propio origen.
bool conceder_microfono(std::string_view uri_pagina, std::string_view origen, bool audio, bool video);

// Carpeta de datos de la vista: $XDG_DATA_HOME (si no, ~/.local/share; sin
// HOME, la carpeta temporal) / "DoZevovav" / "webview_data". Una sola, estable:
// lo que la página guarda (listas, agenda, estilos) sigue tras reiniciar; la
// instancia única impide que dos procesos la compartan.
std::filesystem::path carpeta_datos_web();

// ¿Conviene que la vista web componga sus capas con la GPU? Sólo si hay un
// nodo de dibujo DRM que se pueda abrir y nadie pidió GL por software
// (LIBGL_ALWAYS_SOFTWARE con valor verdadero, como lo lee Mesa). Sin GPU, Mesa
// compone por software la ventana entera cada vez que algo se mueve (un medidor
// sonando costaba más de dos núcleos); sin composición acelerada WebKit repinta
// sólo lo que cambió.
bool composicion_acelerada(bool hay_nodo_dibujo, std::string_view gl_por_software);
// Lo mismo con lo que hay en esta máquina: /dev/dri/renderD* y el entorno,
// mirados la primera vez (el proceso no cambia de GPU).
bool composicion_acelerada_aqui();

// Texto de la página: el primer candidato de "interfaz_escritorio/index.html"
// en la carpeta de trabajo y junto al ejecutable que sea un archivo regular de
// hasta `tope` bytes, legible entero como UTF-8; si ninguno, `incrustada`.
// Una tubería con nombre o un dispositivo en su lugar se saltan sin esperar.
std::string leer_pagina_inicial(std::string_view incrustada, std::size_t tope);
// Lo mismo con la carpeta de trabajo y la del ejecutable dadas (pruebas).
std::string leer_pagina_inicial_en(std::string_view incrustada, const std::filesystem::path& trabajo,
                                   const std::filesystem::path& carpeta_ejecutable, std::size_t tope);

struct ConfigVentanaWeb {
    std::string titulo{TITULO_VENTANA};
    int ancho = ANCHO_VENTANA;
    int alto = ALTO_VENTANA;
    int ancho_minimo = ANCHO_MINIMO_VENTANA;
    int alto_minimo = ALTO_MINIMO_VENTANA;
    std::uint16_t puerto = 0;                          // del servidor local
    std::string pagina_memoria;                        // respaldo si la vista no se crea con la dirección
    std::optional<std::filesystem::path> carpeta_datos;  // se crea con sus padres; un fallo se ignora
    // Cada mensaje IPC de la página, en el hilo principal.
    std::function<void(std::string_view)> manejador_ipc;
    // Sólo pruebas: fuerza el fallo del primer intento.
    bool forzar_fallo_direccion = false;
    // ¿Compone la vista sus capas con la GPU? VentanaWeb::crear lo decide con
    // composicion_acelerada_aqui().
    bool composicion_acelerada = true;
};

// Eventos que el bucle entrega a su manejador.
struct EventoVentana {
    struct AntesDeEsperar {};
    struct Redimensionada {
        std::uint32_t ancho = 0, alto = 0;  // píxeles físicos
    };
    struct CierrePedido {};
    std::variant<AntesDeEsperar, Redimensionada, CierrePedido> tipo;
};

// Lo que el manejador pide al bucle.
struct ControlVentana {
    bool salir = false;
    // Cuándo volver a despertar con AntesDeEsperar (nada: 16 ms después de esta pasada).
    std::optional<std::chrono::steady_clock::time_point> despertar;
};

using ManejadorVentana = std::function<void(const EventoVentana&, ControlVentana&)>;

// Una imagen RGB de la vista (0xRRGGBB por píxel).
struct Instantanea {
    int ancho = 0, alto = 0;
    std::vector<std::uint32_t> pixeles;
};

class VentanaWeb {
public:
    // Crea la ventana y la vista. Si la vista no se puede crear sobre la
    // dirección del servidor, avisa por stderr y prueba con la página en
    // memoria; si tampoco, falla con el texto fatal. Requiere iniciar_pantalla().
    static comun::Resultado<std::unique_ptr<VentanaWeb>> crear(ConfigVentanaWeb config);
    ~VentanaWeb();
    VentanaWeb(const VentanaWeb&) = delete;
    VentanaWeb& operator=(const VentanaWeb&) = delete;

    // Identificador de la ventana (distinto por ventana del proceso).
    std::uint64_t id() const;
    // ¿Se muestra la página en memoria (segundo intento)?
    bool en_memoria() const;

    // Evalúa un guion en la página; el resultado y los errores se ignoran.
    void evaluar_guion(std::string_view guion);
    // Evalúa un guion y entrega su resultado como texto (o el error) en el hilo principal.
    void evaluar_guion_con_resultado(std::string_view guion,
                                     std::function<void(comun::Resultado<std::string>)> al_terminar);
    // La vista ocupa (0, 0) y ese tamaño (con GTK la vista ya llena la ventana).
    void ajustar_vista(std::uint32_t ancho, std::uint32_t alto);
    // Tamaños mínimo y actual y el "siempre encima".
    void ajustar_ventana(int ancho_minimo, int alto_minimo, int ancho, int alto, bool siempre_encima);
    // ¿Terminó de cargar el documento principal?
    bool pagina_cargada() const;
    // URI actual de la vista.
    std::string uri() const;
    // Imagen de la parte visible de la vista; también la guarda en PNG si se da ruta.
    void capturar(std::optional<std::filesystem::path> png, std::function<void(comun::Resultado<Instantanea>)> al_terminar);

    // Pide el cierre como lo haría el usuario con la X de la ventana.
    void pedir_cierre();

    // Corre el bucle: el manejador recibe AntesDeEsperar cuando vence su
    // despertar (un origen GLib que se rearma tras cada pasada), el cambio de
    // tamaño y el cierre pedido. Vuelve cuando el manejador pide salir o la
    // ventana se destruye.
    void correr_bucle(ManejadorVentana manejador);

    struct Impl;

private:
    explicit VentanaWeb(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Atiende eventos de la pantalla hasta que `listo()` se cumpla o pase el plazo.
// Devuelve `listo()` al final. (Pruebas y esperas cortas del arranque.)
bool atender_eventos_hasta(const std::function<bool()>& listo, std::chrono::milliseconds plazo);

}  // namespace ridazer::plataforma
