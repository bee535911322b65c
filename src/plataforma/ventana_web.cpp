/*
 * Loads the window module with dlopen the first time it is needed, and only when the environment
 * names a display. VentanaWeb then forwards every call to the layer that module creates. modulo()
 * keeps the loaded module, or a null result, in one function-local static, so iniciar_pantalla,
 * VentanaWeb::crear and atender_eventos_hasta all share a single load attempt. crear must run
 * iniciar_pantalla first, then settles GPU compositing once per process. The file also picks the
 * web data folder and the first page text, trying a file in the working folder, then one next to
 * the executable, then the embedded text.
 */
#include "plataforma/ventana_web.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "comun/archivo_regular.h"
#include "comun/consola.h"
#include "comun/texto_ascii.h"
#include "comun/texto_utf8.h"
#include "plataforma/ventana_gtk/modulo_ventana.h"

namespace ridazer::plataforma {
namespace {

namespace mv = modulo_ventana;

// Sólo un archivo regular de hasta `tope` bytes, abierto sin bloquear: una
// tubería con nombre o un dispositivo con el nombre de la página no retienen
// el arranque de la ventana.
std::optional<std::string> leer_utf8(const std::filesystem::path& ruta, std::size_t tope) {
    // An empty path gives nothing, so the caller moves on to its next candidate.
    if (ruta.empty()) return std::nullopt;
    auto texto = comun::leer_archivo_regular(ruta, tope);
    // Un NUL no es texto de página aunque sea UTF-8 válido.
    if (!texto || texto->find('\0') != std::string::npos || !comun::es_utf8_valido(*texto)) return std::nullopt;
    // The text is returned only when it has no NUL and is valid UTF-8.
    return texto;
}

// A variable set to an empty value counts as unset, so "DISPLAY=" still means no display.
bool variable_con_valor(const char* nombre) {
    const char* v = std::getenv(nombre);
    return v != nullptr && *v != '\0';
}

// An empty result means the executable's folder is unknown; abrir_modulo and
// leer_pagina_inicial_en then skip that candidate.
std::filesystem::path carpeta_del_programa() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

void aviso_consola(std::string_view emoji, std::string_view etiqueta, std::string_view mensaje) {
    comun::aviso(emoji, etiqueta, mensaje);
}
void linea_error_consola(std::string_view texto) { comun::linea_error(texto); }

// CONSOLA has static storage, so the pointer handed to the module's entry point stays valid for
// the life of the process.
const mv::ConsolaModulo CONSOLA{&aviso_consola, &linea_error_consola};

// El módulo de ventana, abierto una sola vez y nunca cerrado: junto al
// ejecutable y, si no está ahí (un ejecutable copiado o enlazado en otra
// carpeta, como hacen las pruebas), en la carpeta donde se compiló.
const mv::ModuloVentana* abrir_modulo() {
    // Each failed candidate adds one message ending in "; ", and the warning at the end shows them
    // all.
    std::string errores;
    std::vector<std::filesystem::path> candidatas;
    if (auto c = carpeta_del_programa(); !c.empty()) candidatas.push_back(c / mv::ARCHIVO_MODULO);
#ifdef RIDAZER_DIR_MODULO_VENTANA
    candidatas.push_back(std::filesystem::path(RIDAZER_DIR_MODULO_VENTANA) / mv::ARCHIVO_MODULO);
#endif
    for (const auto& ruta : candidatas) {
        std::error_code ec;
        // A missing or non-regular candidate is skipped without adding to errores. If no candidate
        // exists at all, the warning reports the module as absent next to the executable.
        if (!std::filesystem::is_regular_file(ruta, ec)) continue;
        // RTLD_NOW resolves every symbol while loading, so unresolved symbols fail here and not
        // later. RTLD_LOCAL keeps the module's symbols out of the global namespace.
        void* modulo = ::dlopen(ruta.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (modulo == nullptr) {
            const char* e = ::dlerror();
            errores += std::string(e ? e : "dlopen") + "; ";
            continue;
        }
        auto entrada = reinterpret_cast<mv::FuncionModulo>(::dlsym(modulo, mv::SIMBOLO_MODULO));
        if (entrada == nullptr) {
            errores += ruta.string() + " no exporta " + mv::SIMBOLO_MODULO + "; ";
            continue;
        }
        // The first candidate that loads and exports the entry symbol wins, and later ones are not
        // tried.
        return entrada(&CONSOLA);
    }
    comun::aviso("⚠️", "Ventana",
                 "No se pudo cargar la capa de ventana (" + std::string(mv::ARCHIVO_MODULO) + "): " +
                     (errores.empty() ? std::string("no está junto al ejecutable") : errores));
    return nullptr;
}

// Sin DISPLAY, WAYLAND_DISPLAY ni GDK_BACKEND, GTK no tiene pantalla que abrir:
// el módulo ni se carga.
const mv::ModuloVentana* modulo() {
    // This is initialised once and is thread-safe since C++11. A null result is cached too, so a
    // failed load is never retried and its warning prints at most once.
    static const mv::ModuloVentana* cargado = [] () -> const mv::ModuloVentana* {
        if (!variable_con_valor("DISPLAY") && !variable_con_valor("WAYLAND_DISPLAY") &&
            !variable_con_valor("GDK_BACKEND"))
            return nullptr;
        return abrir_modulo();
    }();
    return cargado;
}

}  // namespace

bool iniciar_pantalla() {
    const mv::ModuloVentana* m = modulo();
    // A missing module short-circuits to false without calling the module.
    return m != nullptr && m->iniciar_pantalla();
}

std::filesystem::path carpeta_datos_web() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        std::error_code ec;
        base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
    }
    // XDG_DATA_HOME=/d gives /d/DoZevovav/webview_data, and only HOME=/h gives
    // /h/.local/share/DoZevovav/webview_data.
    return base / "DoZevovav" / "webview_data";
}

bool composicion_acelerada(bool hay_nodo_dibujo, std::string_view gl_por_software) {
    // Mesa toma por falso sólo el vacío, "0", "n", "no", "f" y "false".
    const std::string v = comun::minusculas_ascii(gl_por_software);
    // The value is lowercased first, so "FALSE" and "No" also count as not asking for software GL.
    // With "1" or "true" the result is false even when a render node exists.
    return hay_nodo_dibujo && (v.empty() || v == "0" || v == "n" || v == "no" || v == "f" || v == "false");
}

bool composicion_acelerada_aqui() {
    // El banner de arranque y la ventana preguntan lo mismo: se mira una vez.
    static const bool acelerada = [] {
        bool hay_nodo = false;
        std::error_code ec;
        // The error_code overload keeps this from throwing: a missing /dev/dri sets ec, the loop
        // never runs, and hay_nodo stays false. rfind with position 0 tests the prefix, and the
        // node must be both readable and writable.
        for (std::filesystem::directory_iterator it("/dev/dri", ec), fin; !ec && it != fin; it.increment(ec)) {
            if (it->path().filename().string().rfind("renderD", 0) == 0 &&
                ::access(it->path().c_str(), R_OK | W_OK) == 0) {
                hay_nodo = true;
                break;
            }
        }
        const char* gl = std::getenv("LIBGL_ALWAYS_SOFTWARE");
        // An unset variable is passed as empty, which counts as not asking for software GL.
        return composicion_acelerada(hay_nodo, gl != nullptr ? gl : "");
    }();
    return acelerada;
}

std::string leer_pagina_inicial_en(std::string_view incrustada, const std::filesystem::path& trabajo,
                                   const std::filesystem::path& carpeta_ejecutable, std::size_t tope) {
    // A page in the working folder beats one next to the executable, and both beat the embedded
    // text.
    if (auto t = leer_utf8(trabajo / "interfaz_escritorio" / "index.html", tope)) return *t;
    if (!carpeta_ejecutable.empty())
        if (auto t = leer_utf8(carpeta_ejecutable / "interfaz_escritorio" / "index.html", tope)) return *t;
    return std::string(incrustada);
}

std::string leer_pagina_inicial(std::string_view incrustada, std::size_t tope) {
    std::error_code ec;
    std::filesystem::path trabajo = std::filesystem::current_path(ec);
    // If the current folder cannot be read, the relative "." is used as the working folder.
    if (ec) trabajo = ".";
    return leer_pagina_inicial_en(incrustada, trabajo, carpeta_del_programa(), tope);
}

// ---------------------------------------------------------------------------

struct VentanaWeb::Impl {
    std::unique_ptr<mv::CapaVentana> capa;
};

VentanaWeb::VentanaWeb(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VentanaWeb::~VentanaWeb() = default;

comun::Resultado<std::unique_ptr<VentanaWeb>> VentanaWeb::crear(ConfigVentanaWeb config) {
    // This also loads the module, so modulo() below is non-null whenever it is reached.
    if (!iniciar_pantalla()) return comun::Fallo("No hay pantalla donde abrir la ventana");
    // Any value the caller set is replaced by this machine's answer.
    config.composicion_acelerada = composicion_acelerada_aqui();
    if (!config.composicion_acelerada)
        comun::progreso("🖥️", "Ventana", "Sin GPU para la vista web: dibuja sin composición acelerada, repintando sólo lo que cambia");
    auto capa = modulo()->crear(std::move(config));
    // The layer's error text is passed on unchanged.
    if (!capa) return comun::Fallo(capa.error());
    auto impl = std::make_unique<Impl>();
    impl->capa = std::move(capa).valor();
    return std::unique_ptr<VentanaWeb>(new VentanaWeb(std::move(impl)));
}

// Every accessor below forwards to the layer stored in crear.
std::uint64_t VentanaWeb::id() const { return impl_->capa->id(); }
bool VentanaWeb::en_memoria() const { return impl_->capa->en_memoria(); }
bool VentanaWeb::pagina_cargada() const { return impl_->capa->pagina_cargada(); }
std::string VentanaWeb::uri() const { return impl_->capa->uri(); }
void VentanaWeb::evaluar_guion(std::string_view guion) { impl_->capa->evaluar_guion(guion); }
void VentanaWeb::evaluar_guion_con_resultado(std::string_view guion,
                                             std::function<void(comun::Resultado<std::string>)> al_terminar) {
    impl_->capa->evaluar_guion_con_resultado(guion, std::move(al_terminar));
}
void VentanaWeb::ajustar_vista(std::uint32_t ancho, std::uint32_t alto) { impl_->capa->ajustar_vista(ancho, alto); }
void VentanaWeb::ajustar_ventana(int ancho_minimo, int alto_minimo, int ancho, int alto, bool siempre_encima) {
    impl_->capa->ajustar_ventana(ancho_minimo, alto_minimo, ancho, alto, siempre_encima);
}
void VentanaWeb::capturar(std::optional<std::filesystem::path> png,
                          std::function<void(comun::Resultado<Instantanea>)> al_terminar) {
    impl_->capa->capturar(std::move(png), std::move(al_terminar));
}
void VentanaWeb::pedir_cierre() { impl_->capa->pedir_cierre(); }
void VentanaWeb::correr_bucle(ManejadorVentana manejador) { impl_->capa->correr_bucle(std::move(manejador)); }

bool atender_eventos_hasta(const std::function<bool()>& listo, std::chrono::milliseconds plazo) {
    // With a module, events are processed; without one, listo is polled every millisecond until
    // the deadline.
    if (const mv::ModuloVentana* m = modulo()) return m->atender_eventos_hasta(listo, plazo);
    // Sin capa de ventana no hay eventos que atender: sólo se espera.
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (!listo()) {
        // listo is checked once more at the deadline, so a condition that became true during the
        // last sleep still reports true.
        if (std::chrono::steady_clock::now() >= fin) return listo();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace ridazer::plataforma
