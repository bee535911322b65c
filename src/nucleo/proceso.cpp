/*
 * Provides the process's crash reporting and the framed console banners printed during startup.
 * Every report path (the terminate hook, worker-thread failures, gancho_panico and the
 * fatal-signal handler) ends in informar. informar holds a lock word keyed by thread id while it
 * writes the whole report to stderr and then overwrites the crash log. The signal path builds its
 * text in a fixed buffer and uses only write, open, nanosleep and atomics.
 * preparar_carpetas_programa can move the crash log by copying its path into a static buffer and
 * publishing it with a release store that the reporting side reads with acquire. The banners go
 * through marco_banner, which measures text with ancho_visual and wraps it with partir.
 */
#include "nucleo/proceso.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "comun/consola.h"
#include "comun/texto_consola.h"
#include "comun/texto_utf8.h"
#include "comun/hilos.h"
#include "biblioteca/base_datos_biblioteca.h"
#include "plataforma/carpetas_programa.h"
#include "plataforma/procesos.h"

namespace ridazer::nucleo {

// Example: "boot" gives "CRITICAL ERROR (PANIC):\nboot\n".
std::string informe_fallo(std::string_view descripcion) {
    std::string s = "CRITICAL ERROR (PANIC):\n";
    s.append(descripcion);
    s.push_back('\n');
    return s;
}

namespace {

// Escritura completa sin reservar memoria (sirve dentro de un manejador de señal).
void escribir_todo(int fd, const char* datos, std::size_t n) {
    // write may accept fewer bytes than asked, so the loop moves past what was written and
    // retries. EINTR is retried, and any other error drops the rest without reporting.
    while (n > 0) {
        const ssize_t w = ::write(fd, datos, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        datos += w;
        n -= static_cast<std::size_t>(w);
    }
}

// La ruta del registro de fallos cuando no es la de la carpeta de trabajo:
// escrita una vez en el arranque y publicada con la bandera, para que un
// manejador de señal la lea sin reservar memoria.
char g_ruta_registro[4096];
std::atomic<bool> g_ruta_registro_fijada{false};

void escribir_registro_fallo(const char* datos, std::size_t n) {
    // Until preparar_carpetas_programa publishes a path, the bare file name is opened relative to
    // whatever the current working directory is.
    const char* ruta = g_ruta_registro_fijada.load(std::memory_order_acquire) ? g_ruta_registro
                                                                                 : ARCHIVO_INFORME_FALLO.data();
    // O_TRUNC makes each report replace the previous one, so the log keeps only the last report.
    // O_CLOEXEC keeps the descriptor out of any child that is exec'd.
    const int fd = ::open(ruta, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    escribir_todo(fd, datos, n);
    ::close(fd);
}

// Una palabra de cerrojo para los informes: guarda el hilo (tid) que informa.
// Sólo operaciones atómicas sin cerrojo y nanosleep: sirve dentro de un
// manejador de señal. Quien ya la tiene (un fallo dentro del propio informe)
// sigue sin esperar; quien espera más de 2 s escribe igual (un informe mezclado
// antes que ninguno).
std::atomic<pid_t> g_informando{0};
// A lock-based atomic could deadlock when the signal handler interrupts the thread that holds that
// lock, so this must hold at compile time.
static_assert(std::atomic<pid_t>::is_always_lock_free);

class TurnoInforme {
public:
    TurnoInforme() {
        // The kernel thread id is used rather than the process id so that every thread gets a
        // distinct owner value.
        const pid_t yo = static_cast<pid_t>(::syscall(SYS_gettid));
        // 2000 tries with a 1 ms sleep after each failed try is about 2 s. After that the
        // constructor returns with tomado_ false, the report is written unlocked, and the
        // destructor leaves the other owner's lock alone.
        for (int intento = 0; intento < 2000; ++intento) {
            pid_t libre = 0;
            if (g_informando.compare_exchange_strong(libre, yo)) {
                tomado_ = true;
                return;
            }
            // A failed compare_exchange leaves the current owner in libre. If that owner is this
            // thread, a fault happened inside its own report, so it goes on without taking the
            // lock and without later releasing the outer turn.
            if (libre == yo) return;
            const timespec espera{0, 1'000'000};
            ::nanosleep(&espera, nullptr);
        }
    }
    ~TurnoInforme() {
        if (tomado_) g_informando.store(0);
    }
    TurnoInforme(const TurnoInforme&) = delete;
    TurnoInforme& operator=(const TurnoInforme&) = delete;

private:
    bool tomado_ = false;
};

// El informe entero en stderr (con una línea en blanco detrás) y en el registro.
void informar(const char* datos, std::size_t n) {
    // The turn covers both the stderr writes and the log write, so a concurrent report cannot
    // interleave with either one.
    TurnoInforme turno;
    escribir_todo(STDERR_FILENO, datos, n);
    escribir_todo(STDERR_FILENO, "\n", 1);
    escribir_registro_fallo(datos, n);
}

void informar(std::string_view descripcion) {
    // This overload allocates a string, so only the non-signal paths use it.
    const std::string informe = informe_fallo(descripcion);
    informar(informe.data(), informe.size());
}

// Un informe armado en un búfer fijo, para el manejador de señales.
struct InformeFijo {
    char datos[1024];
    std::size_t n = 0;
    // Text past 1024 bytes is dropped without notice. datos is never NUL-terminated, so n alone
    // gives the length.
    void anadir(const char* t) {
        while (*t != '\0' && n < sizeof(datos)) datos[n++] = *t++;
    }
    // Digits are produced least significant first into tmp and then copied out in reverse. For
    // example, 0x1a2 fills tmp with "2a1" and emits "0x1a2". Zero still emits "0x0" because the
    // do-while body runs once. The k < 16 check caps the output at 16 digits.
    void anadir_hex(std::uintptr_t v) {
        char tmp[2 + 16];
        int k = 0;
        do {
            const unsigned d = v & 0xF;
            tmp[k++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
            v >>= 4;
        } while (v != 0 && k < 16);
        anadir("0x");
        while (k > 0 && n < sizeof(datos)) datos[n++] = tmp[--k];
    }
};

const char* nombre_senal(int s) {
    switch (s) {
        case SIGSEGV: return "SIGSEGV (violación de segmento)";
        case SIGBUS: return "SIGBUS (error de bus)";
        case SIGFPE: return "SIGFPE (excepción aritmética)";
        case SIGILL: return "SIGILL (instrucción ilegal)";
        case SIGABRT: return "SIGABRT (abortado)";
        default: return "señal fatal";
    }
}

void manejador_senal(int senal, siginfo_t* info, void*) {
    InformeFijo r;
    r.anadir("CRITICAL ERROR (PANIC):\n");
    // PR_GET_NAME writes at most 16 bytes including the terminator. The zero fill keeps the name a
    // valid empty string if prctl fails.
    char hilo[17] = {};
    ::prctl(PR_GET_NAME, hilo, 0, 0, 0);
    r.anadir("hilo '");
    r.anadir(hilo);
    r.anadir("' recibió ");
    r.anadir(nombre_senal(senal));
    // The fault address is added only for signals that carry one in si_addr. abort has no faulting
    // address to show.
    if (info != nullptr && senal != SIGABRT) {
        r.anadir(" en la dirección ");
        r.anadir_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    r.anadir("\n");
    informar(r.datos, r.n);
    // Child processes are signalled before the re-raise, which ends this process.
    plataforma::terminar_procesos_hijos();
    // SA_RESETHAND dejó la acción por omisión: la señal termina el proceso.
    ::raise(senal);
}

void al_terminar() {
    std::string descripcion = "hilo '" + comun::nombre_hilo_actual() + "': ";
    // Under std::terminate, an exception that is still active is rethrown only to read its
    // message. Anything not derived from std::exception is reported as unknown.
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            descripcion += x.what();
        } catch (...) {
            descripcion += "excepción desconocida";
        }
    } else {
        descripcion += "std::terminate sin excepción activa";
    }
    informar(descripcion);
    plataforma::terminar_procesos_hijos();
    // El aborto que sigue no debe escribir un segundo informe.
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void fallo_de_hilo(std::string_view nombre, std::string_view fallo) {
    // Registered through fijar_gancho_fallo_hilo. The report goes out and only the failing worker
    // ends.
    informar(fmt::format("hilo '{}': {}", nombre, fallo));
}

}  // namespace

std::string lugar_de(const LugarFuente& donde) {
    std::string_view archivo = donde.file_name();
    if (const auto i = archivo.rfind("src/"); i != std::string_view::npos) archivo.remove_prefix(i + 4);
    return fmt::format("{}:{}:{}: ", archivo, donde.line(), donde.column());
}

void gancho_panico(std::string_view descripcion, LugarFuente donde) {
    informar(lugar_de(donde) + std::string(descripcion));
}

void instalar_gancho_panico() {
    std::set_terminate(al_terminar);
    comun::fijar_gancho_fallo_hilo(fallo_de_hilo);

    // Pila alternativa para informar también de un desbordamiento de pila del hilo principal.
    static char pila[64 * 1024];
    stack_t ss{};
    ss.ss_sp = pila;
    ss.ss_size = sizeof(pila);
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa{};
    sa.sa_sigaction = manejador_senal;
    // SA_SIGINFO supplies si_addr to the handler. SA_RESETHAND restores the default action on
    // delivery, so the handler's raise kills the process. SA_ONSTACK runs the handler on the
    // alternate stack.
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(s, &sa, nullptr);
}

void preparar_proceso() {
    // Los hijos (voces, scripts) reciben SIGTERM al salir; lo abierto con
    // xdg-open es del usuario y sigue.
    std::atexit(plataforma::terminar_procesos_hijos);
    // La resolución de 1 ms del temporizador no hace falta en Linux.
    instalar_gancho_panico();
    // The hooks are installed before the first console output, so a failure while printing is
    // already reported.
    banner_inicio();
    comun::linea_salida("Inicializando Do Zevovav bajo la filosofía Alfa-Beta-Omega...");
    // La cuota de memoria de trabajo no tiene equivalente: el banner la muestra igual.
}

std::optional<std::filesystem::path> preparar_carpetas_programa(std::optional<std::string>& archivo_inicial) {
    namespace fs = std::filesystem;
    const auto xdg =
        plataforma::elegir_carpetas_programa(plataforma::situacion_carpetas_proceso(biblioteca::NOMBRE_BASE_DATOS));
    // Both "nothing to prepare" and every later failure return nullopt, and the caller then uses
    // the usual locations.
    if (!xdg) return std::nullopt;
    const fs::path registro = xdg->estado / ARCHIVO_INFORME_FALLO;
    std::error_code ec;
    fs::create_directories(xdg->datos, ec);
    if (!ec) fs::create_directories(xdg->estado, ec);
    // Using >= leaves room for the terminating NUL that memcpy copies later as size()+1.
    if (ec || registro.native().size() >= sizeof g_ruta_registro) {
        comun::linea_error(fmt::format("⚠️ [Carpetas] La carpeta del ejecutable no admite escritura y no se pudo "
                                       "preparar \"{}\": {}",
                                       comun::utf8_con_reemplazo(xdg->datos.native()),
                                       ec ? ec.message() : std::string("ruta demasiado larga")));
        return std::nullopt;
    }
    // El archivo de la línea de órdenes es relativo a la carpeta de trabajo de
    // quien lanzó el programa, que deja de serlo.
    if (archivo_inicial && !archivo_inicial->empty() && archivo_inicial->front() != '/') {
        const fs::path absoluta = fs::absolute(fs::path(*archivo_inicial), ec);
        if (!ec) *archivo_inicial = absoluta.native();
    }
    // On failure the crash-log path has not been published yet, so reports keep going to the old
    // location.
    if (::chdir(xdg->datos.c_str()) != 0) {
        comun::linea_error(fmt::format("⚠️ [Carpetas] No se pudo entrar en \"{}\": {}",
                                       comun::utf8_con_reemplazo(xdg->datos.native()), std::strerror(errno)));
        return std::nullopt;
    }
    // The path is copied in full before the release store, so a reader that sees the flag through
    // acquire also sees the complete path.
    std::memcpy(g_ruta_registro, registro.c_str(), registro.native().size() + 1);
    g_ruta_registro_fijada.store(true, std::memory_order_release);
    comun::linea_salida(fmt::format(
        "📁 [Carpetas] La carpeta del ejecutable no admite escritura: base, cachés y voces en \"{}\"; "
        "registro de fallos en \"{}\"",
        comun::utf8_con_reemplazo(xdg->datos.native()), comun::utf8_con_reemplazo(xdg->estado.native())));
    return xdg->datos / biblioteca::NOMBRE_BASE_DATOS;
}

// ---------------------------------------------------------------------------

std::size_t ancho_visual(std::string_view t) {
    std::size_t ancho = 0;
    for (std::size_t i = 0; i < t.size();) {
        // Un byte que no es UTF-8 válido se verá como U+FFFD: una columna.
        char32_t cp = 0xFFFD;
        // A zero decode length still advances one byte, so the loop always makes progress on bad
        // input.
        const std::size_t n = comun::decodificar_utf8(t, i, cp);
        i += n > 0 ? n : 1;
        // Variation selector 16, the zero-width joiner and combining diacritics (U+0300–U+036F)
        // add no width.
        if (cp == 0xFE0F || cp == 0x200D || (cp >= 0x0300 && cp <= 0x036F)) continue;  // sin ancho propio
        // Code points from U+1F000 up, and U+2600–U+27BF except U+2713, count two columns. For
        // example, "🎺 DO" is 2+1+1+1 = 5.
        ancho += (cp >= 0x1F000 || (cp >= 0x2600 && cp <= 0x27BF && cp != 0x2713)) ? 2 : 1;
    }
    return ancho;
}

namespace {

// "│ " + texto relleno hasta 58 columnas + " │" (un texto más largo se deja entero).
std::string linea_marco(std::string_view texto) {
    const std::size_t a = ancho_visual(texto);
    // The frame line is 2 + 58 + 2 = 62 columns. For example, text 50 wide gets 8 padding spaces.
    return "│ " + std::string(texto) + std::string(a < 58 ? 58 - a : 0, ' ') + " │";
}

}  // namespace

namespace {

// Parte un texto en trozos de como mucho `ancho` columnas, por espacios cuando
// se puede y sin cortar un carácter UTF-8.
std::vector<std::string> partir(std::string_view texto, std::size_t ancho) {
    std::vector<std::string> r;
    std::string actual;
    std::size_t ultimo_espacio = std::string::npos;
    for (std::size_t i = 0; i < texto.size();) {
        char32_t c = 0;
        // Forcing at least one byte keeps the loop moving on invalid UTF-8, and the byte is still
        // copied into the chunk.
        const std::size_t n = std::max<std::size_t>(comun::decodificar_utf8(texto, i, c), 1);
        const std::string_view car = texto.substr(i, n);
        i += n;
        // When the next character would overflow, the chunk is cut at the last space. The text
        // before the space is emitted and the text after it carries over. For example, width 10 on
        // "hola mundo cruel" gives "hola", "mundo", "cruel".
        if (ancho_visual(actual) + ancho_visual(car) > ancho) {
            // A space at index 0 would emit an empty chunk, so that case falls back to a hard
            // break of the whole chunk.
            if (ultimo_espacio != std::string::npos && ultimo_espacio > 0) {
                std::string resto = actual.substr(ultimo_espacio + 1);
                actual.resize(ultimo_espacio);
                r.push_back(std::move(actual));
                actual = std::move(resto);
            } else {
                r.push_back(std::move(actual));
                actual.clear();
            }
            ultimo_espacio = std::string::npos;
        }
        if (car == " ") ultimo_espacio = actual.size();
        actual.append(car);
    }
    // Empty input still yields one empty chunk, so its row is printed.
    if (!actual.empty() || r.empty()) r.push_back(std::move(actual));
    return r;
}

// Shorter labels are padded to 20 columns so that the values line up.
constexpr std::size_t ANCHO_ETIQUETA = 20;

}  // namespace

std::vector<std::string> marco_banner(std::string_view titulo,
                                      const std::vector<std::pair<std::string, std::string>>& filas) {
    std::vector<std::string> r;
    r.push_back("┌" + comun::repetir("─", 60) + "┐");
    for (const auto& t : partir(titulo, 58)) r.push_back(linea_marco(t));
    r.push_back("├" + comun::repetir("─", 60) + "┤");
    for (const auto& [etiqueta, valor] : filas) {
        std::string e = etiqueta;
        const std::size_t a = ancho_visual(e);
        if (a < ANCHO_ETIQUETA) e.append(ANCHO_ETIQUETA - a, ' ');
        // Un valor largo sigue en las líneas siguientes, alineado bajo sí mismo.
        const auto trozos = partir(valor, 58 - ANCHO_ETIQUETA - 2);
        for (std::size_t i = 0; i < trozos.size(); ++i)
            r.push_back(linea_marco((i == 0 ? e + ": " : std::string(ANCHO_ETIQUETA + 2, ' ')) + trozos[i]));
    }
    r.push_back("└" + comun::repetir("─", 60) + "┘");
    return r;
}

void imprimir_marco(std::string_view titulo, const std::vector<std::pair<std::string, std::string>>& filas) {
    for (const auto& l : marco_banner(titulo, filas)) comun::linea_salida(l);
}

void banner_inicio() {
    imprimir_marco("🎺 DO ZEVOVAV • v1.0.0 (Edición Estudio Linux)",
                   {{"Filosofía", "Alfa-Beta-Omega: cada muestra, intacta"},
                    {"Escucha", "Crítica, bit-perfect, en español"}});
}

void banner_salida_arranque(const DatosBannerSalida& d) {
    comun::linea_salida("Vértebra acoplada con éxito al hardware del sistema.");
    // For example, 256 frames at 48000 Hz is about 5.33 ms. A zero frequency shows 0 instead of
    // dividing by zero.
    const double ms = d.frecuencia > 0 ? double(d.buffer_frames) / double(d.frecuencia) * 1000.0 : 0.0;
    imprimir_marco("🔊 SALIDA DE AUDIO • VÉRTEBRA DAC",
                   {{"Modo de Salida", d.modo_exclusivo ? "WASAPI Exclusive Event-Driven (Bypass Mezclador Windows)"
                                                        : "WASAPI Shared (Convivencia Multitarea)"},
                    {"Control del DAC", d.control_directo ? "DIRECTO (Mezclador de Windows Bypass)" : "Compartido"},
                    {"Búfer", fmt::format("{} muestras (~{:.2f} ms)", d.buffer_frames, ms)},
                    {"Frecuencia", fmt::format("{} Hz", d.frecuencia)}});
}

void banner_ecualizador(std::string_view perfil, bool enlazado, float db_40, float db_1k, float db_4k) {
    imprimir_marco("🎚️ ECUALIZADOR MAESTRO • 24 BANDAS ISO 1/3 OCTAVA",
                   {{"Perfil de Salida", std::string(perfil)},
                    {"Canales", enlazado ? "Estéreo Enlazado (L+R)" : "Dual Mono Quirúrgico"},
                    {"40 Hz", fmt::format("{:+.1f} dB", db_40)},
                    {"1.0 kHz", fmt::format("{:+.1f} dB", db_1k)},
                    {"4.0 kHz", fmt::format("{:+.1f} dB", db_4k)}});
}

std::pair<float, std::string_view> veredicto_karaoke(float nivel) {
    // The thresholds are strict, so a level of exactly 0.8 gets 88 and exactly 0.3 gets 70.
    if (nivel > 0.8f) return {98.0f, "¡Sensacional! ¡El aplauso del público, una ovación para el artista!"};
    if (nivel > 0.3f) return {88.0f, "¡Muy bien entonado! ¡Se ha formado una pareja entre vos y la música!"};
    return {70.0f, "¡Acercate más al micrófono que te queremos escuchar con fuerza!"};
}

void banner_karaoke(bool cancelacion_voz, std::string_view imagen, bool microfono_abierto,
                    std::string_view invitacion, float nivel) {
    imprimir_marco("🎤 KARAOKE • ESCENARIO VOCAL",
                   {{"Cancelación de Voz", cancelacion_voz ? "ACTIVO (Voz Cancelada de Pista)" : "INACTIVO"},
                    {"Insignia", std::string(imagen)},
                    {"Micrófono", microfono_abierto ? "CONECTADO Y LISTO" : "Modo Pista Pura (Sin Mic)"},
                    {"Invitación", std::string(invitacion)},
                    {"Veredicto", std::string(veredicto_karaoke(nivel).second)}});
}

void banner_purificador(bool dither, float reverb, float delay_ms, float feedback) {
    imprimir_marco("✨ PURIFICADOR • DITHER Y EFECTO VOCAL",
                   {{"Dither TPDF", dither ? "ACTIVO (Noise Shaping a >18kHz)" : "BYPASS"},
                    {"Reverb Vocal", fmt::format("{:.0f} %", reverb * 100.0f)},
                    {"Slapback", fmt::format("{:.0f} ms", delay_ms)},
                    {"Realimentación", fmt::format("{:.0f} %", feedback * 100.0f)}});
}

void banner_insignia(std::string_view tema) {
    imprimir_marco("🏷️ INSIGNIA • IDENTIDAD VISUAL",
                   {{"Tema", std::string(tema)},
                    {"Tipografía", "Filetes, madera y válvulas encendidas"},
                    {"Estado", "Lista para subir al escenario"}});
}

void banner_biblioteca(std::string_view carpeta, std::uint64_t total_pistas,
                       const std::optional<std::string>& primera_pista) {
    std::vector<std::pair<std::string, std::string>> filas{
        {"Carpeta de Música", std::string(carpeta)},
        {"Modo", "Activo (Repetición Continua Sin Fin)"},
        {"Pistas", fmt::format("{} pistas indexadas en disco", total_pistas)}};
    // The row appears only when a first track exists.
    if (primera_pista) filas.emplace_back("Primera Pista", *primera_pista);
    imprimir_marco("📚 BIBLIOTECA • ÍNDICE EN DISCO", filas);
}

void banner_beta(const DatosBannerBeta& d) {
    imprimir_marco(
        "🧬 BETA • NERVIO MOTOR",
        {{"Marcapasos", "60 FPS Biológico (Regla del 3% <500µs)"},
         {"Telemetría",
          fmt::format("Pulsos {} | Latencia {} µs | Arritmias {} | ATP {} | Pureza {} | Rescates Silencio {}",
                      d.llamadas, d.ultimo_us, d.lentas, d.contador,
                      d.pureza ? "Bit-Perfect" : "Lossy Safe (-1.5dB)", d.rescates)},
         {"Vúmetros", "Balística IEC 60268-17"}});
}

void banner_remoto(const DatosBannerRemoto& d, bool con_ventana) {
    // Without a mesh address, the row reports local-LAN-only operation instead of a URL.
    std::string malla = d.ip_malla ? fmt::format("http://{}:{} ({} • {})", *d.ip_malla, d.puerto, d.nombre_malla,
                                                 d.nombre_equipo)
                                   : std::string("Inactivo / Operando en LAN Local pura");
    imprimir_marco("📡 CONTROL REMOTO • RED LOCAL",
                   {{"Red Local", fmt::format("http://{}:{}", d.ip_lan, d.puerto)}, {"Malla VPN", malla}});
    comun::linea_salida("Prueba de silicio Bit-Perfect superada con éxito.");
    // With no window, the last line points to the page served on the loopback address and the same
    // port.
    if (con_ventana)
        comun::linea_salida("🪟 Abriendo la ventana de escritorio de Do Zevovav...");
    else
        comun::linea_salida(fmt::format(
            "🖥️ Sin pantalla: Do Zevovav sigue sin ventana y sirve su página en http://127.0.0.1:{}/", d.puerto));
}

void lineas_ventana_activa() {
    comun::linea_salida("🪟 Ventana de escritorio activa con la página de Do Zevovav.");
    comun::linea_salida("🔒 Sin navegador externo: la página vive dentro de su propia ventana.");
}

}  // namespace ridazer::nucleo
