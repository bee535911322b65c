// La capa de ventana con GTK y WebKitGTK: se compila como módulo compartido
// (libridazer_ventana.so) que el programa abre sólo cuando hay pantalla.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "comun/carpetas_usuario.h"
#include "plataforma/ventana_gtk/modulo_ventana.h"

namespace ridazer::plataforma::modulo_ventana {
namespace {

using Reloj = std::chrono::steady_clock;

// Injected into the top frame at document start, this gives the page a frozen
// window.ipc.postMessage. It turns any argument into a string and forwards it to the "ipc"
// handler, which al_recibir_ipc receives.
constexpr std::string_view PUENTE_IPC =
    "window.ipc = Object.freeze({ postMessage: function (s) {"
    " window.webkit.messageHandlers.ipc.postMessage(String(s)); } });";
// Timer period used when the handler asks for no particular wake-up instant.
constexpr auto PERIODO_POR_OMISION = std::chrono::milliseconds(16);

// Window ids start at 1 and are shared by every window in the process; fetch_add keeps them
// distinct across threads.
std::atomic<std::uint64_t> siguiente_id{1};

// Set by the exported entry point; until then aviso and linea_error drop their messages.
const ConsolaModulo* g_consola = nullptr;

void aviso(std::string_view emoji, std::string_view etiqueta, std::string_view mensaje) {
    if (g_consola != nullptr && g_consola->aviso != nullptr) g_consola->aviso(emoji, etiqueta, mensaje);
}

void linea_error(std::string_view texto) {
    if (g_consola != nullptr && g_consola->linea_error != nullptr) g_consola->linea_error(texto);
}

}  // namespace

bool iniciar_pantalla() {
    // The lambda runs once per process and its result is cached, so a failed gtk_init_check is
    // never retried. setenv with overwrite 0 keeps a value already present in the environment.
    static const bool hay = [] {
        // La capa de accesibilidad no hace falta y avisa sin bus de sesión.
        setenv("NO_AT_BRIDGE", "1", 0);
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return hay;
}

// ---------------------------------------------------------------------------

struct Impl {
    ConfigVentanaWeb config;
    // Origin of the local server, built from the configured port; navigation, IPC and microphone
    // checks compare page URIs against it.
    std::string origen;
    std::uint64_t id = 0;
    GtkWidget* ventana = nullptr;
    // Impl holds its own reference to the view, context and content manager; soltar_vista or the
    // destructor releases them.
    WebKitWebView* vista = nullptr;
    WebKitWebContext* contexto = nullptr;
    WebKitUserContentManager* contenidos = nullptr;
    // True when the page came from pagina_memoria after the local address attempt failed.
    bool memoria = false;
    // Follows load-changed: false when a load starts, true when it finishes.
    bool cargada = false;
    // Set by the destroy signal; after that, methods that touch the window return early and the
    // destructor does not destroy it again.
    bool destruida = false;

    // Bucle.
    ManejadorVentana manejador;
    // True only while gtk_main runs inside correr_bucle; it gates close and resize events and the
    // gtk_main_quit in salir.
    bool en_bucle = false;
    // GLib timeout id of the pending wake-up, 0 when none is armed.
    guint fuente = 0;
    // Last size seen, in device pixels, so that only real changes are reported.
    std::uint32_t ancho_visto = 0, alto_visto = 0;

    // Order matters here. The timeout goes first, and handlers are disconnected before any destroy
    // or unref, so no callback can reach this object while it is being freed.
    ~Impl() {
        if (fuente != 0) g_source_remove(fuente);
        if (vista != nullptr) g_signal_handlers_disconnect_by_data(vista, this);
        if (ventana != nullptr && !destruida) {
            g_signal_handlers_disconnect_by_data(ventana, this);
            gtk_widget_destroy(ventana);
        }
        if (vista != nullptr) g_object_unref(vista);
        if (contenidos != nullptr) {
            g_signal_handlers_disconnect_by_data(contenidos, this);
            g_object_unref(contenidos);
        }
        if (contexto != nullptr) {
            g_signal_handlers_disconnect_by_data(contexto, this);
            g_object_unref(contexto);
        }
        // Lo pendiente de la vista (procesos web, guiones) se despacha aquí.
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    }

    // Runs the handler once with a fresh ControlVentana. If the handler asks to leave, the loop
    // quits and no timer is set. Otherwise only timer-driven passes rearm, because close and
    // resize passes happen while a timer is already pending.
    void pasada(const EventoVentana& evento, bool rearmar) {
        if (!manejador) return;
        ControlVentana control;
        manejador(evento, control);
        if (control.salir) {
            salir();
            return;
        }
        if (rearmar) armar(control.despertar);
    }

    // Replaces any pending timer with one for the requested instant, rounded up to whole
    // milliseconds. A wake-up 2.3 ms away waits 3 ms, one already past waits 0 ms, and with no
    // instant the wait is 16 ms.
    void armar(std::optional<Reloj::time_point> despertar) {
        if (fuente != 0) g_source_remove(fuente);
        auto espera = despertar ? *despertar - Reloj::now() : Reloj::duration(PERIODO_POR_OMISION);
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(espera).count();
        if (ms < 0) ms = 0;
        fuente = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), &Impl::al_vencer, this, nullptr);
    }

    // Can be called twice: the timer id and en_bucle are cleared, so gtk_main_quit runs at most
    // once per loop.
    void salir() {
        if (fuente != 0) {
            g_source_remove(fuente);
            fuente = 0;
        }
        if (en_bucle) {
            en_bucle = false;
            gtk_main_quit();
        }
    }

    static gboolean al_vencer(gpointer datos) {
        auto* self = static_cast<Impl*>(datos);
        // fuente is cleared before the pass because returning G_SOURCE_REMOVE ends this source,
        // and armar must not remove it a second time.
        self->fuente = 0;
        self->pasada(EventoVentana{EventoVentana::AntesDeEsperar{}}, true);
        return G_SOURCE_REMOVE;
    }

    static gboolean al_pedir_cierre(GtkWidget*, GdkEvent*, gpointer datos) {
        // Inside the loop, a close request becomes a handler pass. Whether anything closes then
        // depends on what the handler does.
        auto* self = static_cast<Impl*>(datos);
        if (!self->en_bucle || !self->manejador) return FALSE;  // sin bucle: se cierra sin más
        self->pasada(EventoVentana{EventoVentana::CierrePedido{}}, false);
        return TRUE;  // la ventana la destruye su dueño
    }

    static void al_destruir(GtkWidget*, gpointer datos) {
        // Marking destruida and leaving the loop stops later calls from touching the widget,
        // whatever caused the destroy.
        auto* self = static_cast<Impl*>(datos);
        self->destruida = true;
        self->salir();
    }

    static gboolean al_configurar(GtkWidget* w, GdkEventConfigure* e, gpointer datos) {
        // Converts the logical size to device pixels: 800x600 at scale 2 gives 1600x1200, and
        // negative sizes clamp to 0. Returning FALSE lets GTK go on with its own handling.
        auto* self = static_cast<Impl*>(datos);
        const int escala = gtk_widget_get_scale_factor(w);
        const auto ancho = static_cast<std::uint32_t>(std::max(e->width, 0) * escala);
        const auto alto = static_cast<std::uint32_t>(std::max(e->height, 0) * escala);
        if (ancho != self->ancho_visto || alto != self->alto_visto) {
            self->ancho_visto = ancho;
            self->alto_visto = alto;
            if (self->en_bucle) self->pasada(EventoVentana{EventoVentana::Redimensionada{ancho, alto}}, false);
        }
        return FALSE;
    }

    static void al_cambiar_carga(WebKitWebView*, WebKitLoadEvent evento, gpointer datos) {
        auto* self = static_cast<Impl*>(datos);
        if (evento == WEBKIT_LOAD_STARTED) self->cargada = false;
        if (evento == WEBKIT_LOAD_FINISHED) self->cargada = true;
    }

    static gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo,
                               gpointer datos) {
        // New-window requests are always refused. For navigations, about:blank and URIs in the
        // local origin proceed by default. A blob: URI whose rest after the 5-character prefix is
        // in the origin becomes a download. Any other navigation is refused with a warning. Other
        // decision types get default handling.
        auto* self = static_cast<Impl*>(datos);
        if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        auto* accion = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* peticion = webkit_navigation_action_get_request(accion);
        const char* uri = peticion ? webkit_uri_request_get_uri(peticion) : nullptr;
        std::string_view u = uri ? uri : "";
        if (u == "about:blank" || uri_en_origen(u, self->origen)) return FALSE;
        // Un archivo que la página arma en memoria (blob de su propio origen) se
        // descarga; la página queda donde está.
        if (u.rfind("blob:", 0) == 0 && uri_en_origen(u.substr(5), self->origen)) {
            webkit_policy_decision_download(decision);
            return TRUE;
        }
        aviso("⚠️", "Ventana", fmt::format("Navegación fuera del reproductor bloqueada: {}", u));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void al_recibir_ipc(WebKitUserContentManager*, WebKitJavascriptResult* resultado, gpointer datos) {
        // Only string messages, sent while the view shows a page from the local origin, reach
        // manejador_ipc. The JS string is copied into a std::string and its buffer is freed before
        // the call.
        auto* self = static_cast<Impl*>(datos);
        if (!self->config.manejador_ipc || self->vista == nullptr) return;
        const char* uri = webkit_web_view_get_uri(self->vista);
        if (uri == nullptr || !uri_en_origen(uri, self->origen)) return;  // otra página: se descarta
        JSCValue* valor = webkit_javascript_result_get_js_value(resultado);
        if (valor == nullptr || !jsc_value_is_string(valor)) return;
        char* texto = jsc_value_to_string(valor);
        if (texto == nullptr) return;
        std::string mensaje(texto);
        g_free(texto);
        self->config.manejador_ipc(mensaje);
    }

    // El micrófono (el medidor de la megafonía) sólo para la página propia; todo
    // otro permiso (cámara, ubicación, notificaciones...) se niega.
    static gboolean al_pedir_permiso(WebKitWebView* vista, WebKitPermissionRequest* pedido, gpointer datos) {
        auto* self = static_cast<Impl*>(datos);
        // Only a user-media request can be granted, and conceder_microfono decides from the page
        // URI, the origin and whether audio or video is asked. Returning TRUE marks the request as
        // handled here.
        bool conceder = false;
        if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(pedido)) {
            auto* medios = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(pedido);
            const char* uri = webkit_web_view_get_uri(vista);
            conceder = conceder_microfono(uri ? uri : "", self->origen,
                                          webkit_user_media_permission_is_for_audio_device(medios) != FALSE,
                                          webkit_user_media_permission_is_for_video_device(medios) != FALSE);
        }
        if (conceder) webkit_permission_request_allow(pedido);
        else webkit_permission_request_deny(pedido);
        return TRUE;
    }

    // La página pide pantalla completa (y la deja): la ventana la acompaña.
    static gboolean al_entrar_pantalla_completa(WebKitWebView*, gpointer datos) {
        auto* self = static_cast<Impl*>(datos);
        if (self->ventana != nullptr) gtk_window_fullscreen(GTK_WINDOW(self->ventana));
        return FALSE;
    }

    static gboolean al_salir_pantalla_completa(WebKitWebView*, gpointer datos) {
        auto* self = static_cast<Impl*>(datos);
        if (self->ventana != nullptr) gtk_window_unfullscreen(GTK_WINDOW(self->ventana));
        return FALSE;
    }

    // Una descarga de la página (un .txt exportado) va a la carpeta de descargas
    // del usuario con un nombre que no pisa ningún archivo.
    static void al_empezar_descarga(WebKitWebContext*, WebKitDownload* descarga, gpointer) {
        // Overwriting is off, so the chosen path is never replaced by another file. Both handlers
        // get null data and so never depend on an Impl that may be gone when the download ends.
        webkit_download_set_allow_overwrite(descarga, FALSE);
        g_signal_connect(descarga, "decide-destination", G_CALLBACK(&Impl::al_decidir_destino), nullptr);
        g_signal_connect(descarga, "failed", G_CALLBACK(&Impl::al_fallar_descarga), nullptr);
    }

    static gboolean al_decidir_destino(WebKitDownload* descarga, gchar* sugerido, gpointer) {
        // Uses the current directory when there is no home dir, and a failure to create the folder
        // is ignored. A missing suggested name falls back to "descarga". Returning TRUE marks the
        // destination as decided, including the cancel path taken when the path can't become a
        // URI.
        const char* h = g_get_home_dir();
        const std::filesystem::path carpeta = comun::carpeta_descargas(h != nullptr ? h : ".");
        std::error_code ec;
        std::filesystem::create_directories(carpeta, ec);
        const std::filesystem::path ruta =
            comun::ruta_libre(carpeta, comun::nombre_archivo_seguro(sugerido != nullptr ? sugerido : "", "descarga"));
        gchar* uri = g_filename_to_uri(ruta.c_str(), nullptr, nullptr);
        if (uri == nullptr) {
            webkit_download_cancel(descarga);
            return TRUE;
        }
        webkit_download_set_destination(descarga, uri);
        g_free(uri);
        return TRUE;
    }

    static void al_fallar_descarga(WebKitDownload*, GError* error, gpointer) {
        aviso("⚠️", "Ventana", fmt::format("Descarga fallida: {}", error != nullptr ? error->message : "?"));
    }

    static gboolean al_terminar_proceso_web(WebKitWebView*, WebKitWebProcessTerminationReason razon, gpointer) {
        aviso("⚠️", "Ventana", fmt::format("El proceso de la vista web terminó (motivo {})", int(razon)));
        // FALSE leaves other handlers and the default behavior free to run; nothing here reloads
        // the page.
        return FALSE;
    }

    // Un intento de vista: con `direccion`, la abre; si no, muestra `html`.
    bool crear_vista(const std::optional<std::filesystem::path>& datos, bool con_ipc) {
        // Builds context, content manager and view as a unit. With a data folder, site data
        // persists there and the cache goes to its cache subfolder; without one, storage is
        // ephemeral. Members are assigned only after every step succeeds, so on failure the partly
        // built objects are released here and Impl keeps nothing.
        WebKitWebsiteDataManager* gestor_datos = nullptr;
        if (datos) {
            const std::string base = datos->string();
            const std::string cache = (*datos / "cache").string();
            gestor_datos = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                           "base-cache-directory", cache.c_str(), nullptr);
        } else {
            gestor_datos = webkit_website_data_manager_new_ephemeral();
        }
        if (gestor_datos == nullptr) return false;
        WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(gestor_datos);
        // The context keeps its own reference to the data manager, so this one is dropped at once.
        g_object_unref(gestor_datos);
        if (ctx == nullptr) return false;

        WebKitUserContentManager* ucm = webkit_user_content_manager_new();
        if (con_ipc) {
            WebKitUserScript* guion =
                webkit_user_script_new(std::string(PUENTE_IPC).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(ucm, guion);
            webkit_user_script_unref(guion);
            // If the handler name can't be registered, the whole attempt fails rather than leaving
            // a page whose window.ipc goes nowhere.
            if (!webkit_user_content_manager_register_script_message_handler(ucm, "ipc")) {
                g_object_unref(ucm);
                g_object_unref(ctx);
                return false;
            }
            g_signal_connect(ucm, "script-message-received::ipc", G_CALLBACK(&Impl::al_recibir_ipc), this);
        }
        GtkWidget* w = GTK_WIDGET(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
        if (w == nullptr) {
            g_signal_handlers_disconnect_by_data(ucm, this);
            g_object_unref(ucm);
            g_object_unref(ctx);
            return false;
        }
        contexto = ctx;
        g_signal_connect(ctx, "download-started", G_CALLBACK(&Impl::al_empezar_descarga), this);
        contenidos = ucm;
        // ref_sink turns the floating reference into one owned by Impl. The container below takes
        // another, so the view survives removal in soltar_vista until its unref.
        vista = WEBKIT_WEB_VIEW(g_object_ref_sink(w));
        g_signal_connect(vista, "load-changed", G_CALLBACK(&Impl::al_cambiar_carga), this);
        g_signal_connect(vista, "decide-policy", G_CALLBACK(&Impl::al_decidir), this);
        g_signal_connect(vista, "web-process-terminated", G_CALLBACK(&Impl::al_terminar_proceso_web), this);
        g_signal_connect(vista, "permission-request", G_CALLBACK(&Impl::al_pedir_permiso), this);
        // El micrófono de la megafonía, el portapapeles del texto del córtex y la
        // radio, que empieza a sonar sin que medie un clic sobre el elemento de audio.
        WebKitSettings* ajustes = webkit_web_view_get_settings(vista);
        webkit_settings_set_enable_media_stream(ajustes, TRUE);
        webkit_settings_set_javascript_can_access_clipboard(ajustes, TRUE);
        webkit_settings_set_media_playback_requires_user_gesture(ajustes, FALSE);
        // Without accelerated compositing in the config, WebKit is told never to use hardware
        // acceleration.
        if (!config.composicion_acelerada)
            webkit_settings_set_hardware_acceleration_policy(ajustes, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        g_signal_connect(vista, "enter-fullscreen", G_CALLBACK(&Impl::al_entrar_pantalla_completa), this);
        g_signal_connect(vista, "leave-fullscreen", G_CALLBACK(&Impl::al_salir_pantalla_completa), this);
        gtk_container_add(GTK_CONTAINER(ventana), w);
        return true;
    }

    // Undoes crear_vista so a second attempt can start. Handlers are cut first so none fire into
    // this Impl, and the view is detached from the window before Impl's reference is dropped. The
    // window must already exist.
    void soltar_vista() {
        if (vista != nullptr) {
            g_signal_handlers_disconnect_by_data(vista, this);
            gtk_container_remove(GTK_CONTAINER(ventana), GTK_WIDGET(vista));
            g_object_unref(vista);
            vista = nullptr;
        }
        if (contenidos != nullptr) {
            g_signal_handlers_disconnect_by_data(contenidos, this);
            g_object_unref(contenidos);
            contenidos = nullptr;
        }
        if (contexto != nullptr) {
            g_signal_handlers_disconnect_by_data(contexto, this);
            g_object_unref(contexto);
            contexto = nullptr;
        }
    }
};

// The CapaVentana handed to the program: each call forwards to its Impl, which is destroyed along
// with it.
class VentanaGtk final : public CapaVentana {
public:
    explicit VentanaGtk(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::uint64_t id() const override;
    bool en_memoria() const override;
    void evaluar_guion(std::string_view guion) override;
    void evaluar_guion_con_resultado(std::string_view guion,
                                     std::function<void(comun::Resultado<std::string>)> al_terminar) override;
    void ajustar_vista(std::uint32_t ancho, std::uint32_t alto) override;
    void ajustar_ventana(int ancho_minimo, int alto_minimo, int ancho, int alto, bool siempre_encima) override;
    bool pagina_cargada() const override;
    std::string uri() const override;
    void capturar(std::optional<std::filesystem::path> png,
                  std::function<void(comun::Resultado<Instantanea>)> al_terminar) override;
    void pedir_cierre() override;
    void correr_bucle(ManejadorVentana manejador) override;

private:
    std::unique_ptr<Impl> impl_;
};

comun::Resultado<std::unique_ptr<CapaVentana>> crear_ventana(ConfigVentanaWeb config) {
    // The steps run in a fixed order: GTK must be usable, and the window and its signals exist
    // before any view is added. On an early failure the returned Fallo drops impl, whose
    // destructor destroys the window.
    if (!iniciar_pantalla()) return comun::Fallo("No hay pantalla donde abrir la ventana");
    auto impl = std::make_unique<Impl>();
    impl->config = std::move(config);
    impl->origen = origen_local(impl->config.puerto);
    // fetch_add returns the old value, so the first window gets id 1.
    impl->id = siguiente_id.fetch_add(1);
    const ConfigVentanaWeb& c = impl->config;

    // La página es oscura: las listas que abren sus desplegables (menús de GTK)
    // se pintan con la variante oscura del tema, no blancas.
    if (GtkSettings* ajustes_gtk = gtk_settings_get_default(); ajustes_gtk != nullptr)
        g_object_set(ajustes_gtk, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    impl->ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (impl->ventana == nullptr) return comun::Fallo("No se pudo crear la ventana principal");
    gtk_window_set_title(GTK_WINDOW(impl->ventana), c.titulo.c_str());
    gtk_window_set_default_size(GTK_WINDOW(impl->ventana), c.ancho, c.alto);
    GdkGeometry minimo{};
    minimo.min_width = c.ancho_minimo;
    minimo.min_height = c.alto_minimo;
    gtk_window_set_geometry_hints(GTK_WINDOW(impl->ventana), nullptr, &minimo, GDK_HINT_MIN_SIZE);
    g_signal_connect(impl->ventana, "delete-event", G_CALLBACK(&Impl::al_pedir_cierre), impl.get());
    g_signal_connect(impl->ventana, "destroy", G_CALLBACK(&Impl::al_destruir), impl.get());
    g_signal_connect(impl->ventana, "configure-event", G_CALLBACK(&Impl::al_configurar), impl.get());

    if (c.carpeta_datos) {
        std::error_code ec;
        std::filesystem::create_directories(*c.carpeta_datos, ec);  // un fallo se ignora
    }

    // Primer intento: la página del servidor local.
    std::string error_primero;
    // Any of three reasons sends creation to the in-memory page: a forced failure, port 0, or a
    // view that could not be built.
    if (c.forzar_fallo_direccion) error_primero = "fallo forzado";
    else if (c.puerto == 0) error_primero = "el servidor local no tiene puerto";
    else if (!impl->crear_vista(c.carpeta_datos, true)) error_primero = "no se pudo crear la vista web";

    if (error_primero.empty()) {
        webkit_web_view_load_uri(impl->vista, direccion_local(c.puerto).c_str());
    } else {
        linea_error("⚠️ [WebView2] Fallo al abrir URL local (" + error_primero +
                           "). Probando modo memoria HTML...");
        // Segundo intento: la página en memoria, con la dirección del servidor
        // como base (mismo origen), sin carpeta de datos y con el mismo IPC.
        impl->soltar_vista();
        if (!impl->crear_vista(std::nullopt, true))
            return comun::Fallo("Fallo crítico e irrecuperable al inicializar Membrana Nativa WebView2");
        // Set only once the fallback view exists, so en_memoria is true only when the in-memory
        // page is shown.
        impl->memoria = true;
        webkit_web_view_load_html(impl->vista, c.pagina_memoria.c_str(), direccion_local(c.puerto).c_str());
    }

    // Reached only with a view in place on either path, so focus can go to it.
    gtk_widget_show_all(impl->ventana);
    gtk_window_present(GTK_WINDOW(impl->ventana));
    gtk_widget_grab_focus(GTK_WIDGET(impl->vista));
    return std::unique_ptr<CapaVentana>(std::make_unique<VentanaGtk>(std::move(impl)));
}

std::uint64_t VentanaGtk::id() const { return impl_->id; }
bool VentanaGtk::en_memoria() const { return impl_->memoria; }
bool VentanaGtk::pagina_cargada() const { return impl_->cargada; }

// Empty when there is no view or WebKit has no URI yet.
std::string VentanaGtk::uri() const {
    const char* u = impl_->vista ? webkit_web_view_get_uri(impl_->vista) : nullptr;
    return u ? u : "";
}

// Fire and forget: with no cancellable and no callback, the result and any error are discarded.
void VentanaGtk::evaluar_guion(std::string_view guion) {
    if (impl_->vista == nullptr || impl_->destruida) return;
    webkit_web_view_evaluate_javascript(impl_->vista, guion.data(), static_cast<gssize>(guion.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void VentanaGtk::evaluar_guion_con_resultado(std::string_view guion,
                                             std::function<void(comun::Resultado<std::string>)> al_terminar) {
    // Without a usable view the callback is called at once with a Fallo, never asynchronously.
    if (impl_->vista == nullptr || impl_->destruida) {
        al_terminar(comun::Fallo("La vista web no existe"));
        return;
    }
    // The callback goes on the heap because the C completion only carries a pointer. The
    // completion wraps it in a unique_ptr, so it is freed on both the success and the error paths.
    auto* cb = new std::function<void(comun::Resultado<std::string>)>(std::move(al_terminar));
    webkit_web_view_evaluate_javascript(
        impl_->vista, guion.data(), static_cast<gssize>(guion.size()), nullptr, nullptr, nullptr,
        [](GObject* fuente, GAsyncResult* res, gpointer datos) {
            std::unique_ptr<std::function<void(comun::Resultado<std::string>)>> f(
                static_cast<std::function<void(comun::Resultado<std::string>)>*>(datos));
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(fuente), res, &error);
            if (v == nullptr) {
                std::string t = error ? error->message : "error desconocido";
                if (error) g_error_free(error);
                (*f)(comun::Fallo(t));
                return;
            }
            // The JS value is converted to its string form, so a number or object arrives as text;
            // the JSCValue reference is released after the copy.
            char* s = jsc_value_to_string(v);
            std::string texto = s ? s : "";
            g_free(s);
            g_object_unref(v);
            (*f)(texto);
        },
        cb);
}

// The size arguments are ignored; only a new layout pass is queued.
void VentanaGtk::ajustar_vista(std::uint32_t, std::uint32_t) {
    // La vista es el único hijo de la ventana: GTK le da todo su espacio.
    if (impl_->vista != nullptr) gtk_widget_queue_resize(GTK_WIDGET(impl_->vista));
}

void VentanaGtk::ajustar_ventana(int ancho_minimo, int alto_minimo, int ancho, int alto, bool siempre_encima) {
    // Minimum size, current size and keep-above are applied together; after destroy the call does
    // nothing.
    if (impl_->destruida) return;
    GtkWindow* w = GTK_WINDOW(impl_->ventana);
    GdkGeometry minimo{};
    minimo.min_width = ancho_minimo;
    minimo.min_height = alto_minimo;
    gtk_window_set_geometry_hints(w, nullptr, &minimo, GDK_HINT_MIN_SIZE);
    gtk_window_resize(w, ancho, alto);
    gtk_window_set_keep_above(w, siempre_encima ? TRUE : FALSE);
}

void VentanaGtk::capturar(std::optional<std::filesystem::path> png,
                          std::function<void(comun::Resultado<Instantanea>)> al_terminar) {
    if (impl_->vista == nullptr || impl_->destruida) {
        al_terminar(comun::Fallo("La vista web no existe"));
        return;
    }
    struct Pedido {
        std::optional<std::filesystem::path> png;
        std::function<void(comun::Resultado<Instantanea>)> al_terminar;
    };
    // Pedido carries the output path and the callback through the async snapshot, and the
    // completion takes ownership of it as with scripts.
    auto* pedido = new Pedido{std::move(png), std::move(al_terminar)};
    webkit_web_view_get_snapshot(
        impl_->vista, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* fuente, GAsyncResult* res, gpointer datos) {
            std::unique_ptr<Pedido> p(static_cast<Pedido*>(datos));
            GError* error = nullptr;
            cairo_surface_t* sup = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(fuente), res, &error);
            if (sup == nullptr) {
                std::string t = error ? error->message : "error desconocido";
                if (error) g_error_free(error);
                p->al_terminar(comun::Fallo("No se pudo capturar la vista: " + t));
                return;
            }
            // Flushing before reading raw memory makes sure pending drawing is in the buffer.
            cairo_surface_flush(sup);
            Instantanea img;
            img.ancho = cairo_image_surface_get_width(sup);
            img.alto = cairo_image_surface_get_height(sup);
            const int paso = cairo_image_surface_get_stride(sup);
            const unsigned char* datos_img = cairo_image_surface_get_data(sup);
            if (datos_img != nullptr) {
                img.pixeles.reserve(static_cast<std::size_t>(img.ancho) * static_cast<std::size_t>(img.alto));
                for (int y = 0; y < img.alto; ++y) {
                    // Rows are stride bytes apart, which can exceed width times 4, so each row
                    // starts from its own offset. Each 32-bit pixel keeps its low 24 bits:
                    // 0x80FF2010 becomes 0xFF2010.
                    const auto* fila = reinterpret_cast<const std::uint32_t*>(datos_img + y * paso);
                    for (int x = 0; x < img.ancho; ++x) img.pixeles.push_back(fila[x] & 0xFFFFFFu);
                }
            }
            // A failed PNG write reports a Fallo even though the pixels were read; the image is
            // then dropped.
            if (p->png) {
                const std::string ruta = p->png->string();
                if (cairo_surface_write_to_png(sup, ruta.c_str()) != CAIRO_STATUS_SUCCESS) {
                    cairo_surface_destroy(sup);
                    p->al_terminar(comun::Fallo("No se pudo escribir " + ruta));
                    return;
                }
            }
            cairo_surface_destroy(sup);
            p->al_terminar(std::move(img));
        },
        pedido);
}

void VentanaGtk::pedir_cierre() {
    // gtk_window_close goes through delete-event, so inside the loop the handler gets CierrePedido
    // instead of the window closing at once.
    if (!impl_->destruida) gtk_window_close(GTK_WINDOW(impl_->ventana));
}

// Blocks in gtk_main until salir quits it, either because the handler asked to leave or because
// the window was destroyed. Afterwards any timer and the handler are dropped, so no pass runs
// outside the loop.
void VentanaGtk::correr_bucle(ManejadorVentana manejador) {
    if (impl_->destruida) return;
    impl_->manejador = std::move(manejador);
    impl_->en_bucle = true;
    // armar with the current instant arms a 0 ms timer, so the first pass runs as soon as gtk_main
    // starts dispatching.
    impl_->armar(Reloj::now());  // la primera pasada, en cuanto el bucle arranca
    gtk_main();
    impl_->en_bucle = false;
    if (impl_->fuente != 0) {
        g_source_remove(impl_->fuente);
        impl_->fuente = 0;
    }
    impl_->manejador = nullptr;
}

bool atender_eventos_hasta(const std::function<bool()>& listo, std::chrono::milliseconds plazo) {
    // Pumps the default main context without blocking until listo holds or plazo runs out,
    // sleeping 1 ms when an iteration found nothing to dispatch. At the deadline listo is checked
    // once more, so a condition met by the last iteration still returns true.
    const auto fin = Reloj::now() + plazo;
    while (!listo()) {
        if (Reloj::now() >= fin) return listo();
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Static function table returned to the program; the pointer stays valid while the module is
// loaded.
const ModuloVentana MODULO{&iniciar_pantalla, &crear_ventana, &atender_eventos_hasta};

}  // namespace ridazer::plataforma::modulo_ventana

extern "C" __attribute__((visibility("default"))) const ridazer::plataforma::modulo_ventana::ModuloVentana*
ridazer_modulo_ventana(const ridazer::plataforma::modulo_ventana::ConsolaModulo* consola) {
    // The console is stored before the table is returned, so warnings from later calls go through
    // the program's console. A second call replaces it.
    ridazer::plataforma::modulo_ventana::g_consola = consola;
    return &ridazer::plataforma::modulo_ventana::MODULO;
}
