#include "motor/precarga_ram/precarga_ram.h"
#include "comun/texto_utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>
#include <limits>
#include <system_error>

#include "comun/consola.h"
#include "comun/hilos.h"
#include "lib/ffmpeg/contenedor.h"
#include "lib/ffmpeg/lector_audio.h"

namespace ridazer::motor {

namespace ff = lib::ffmpeg;

namespace {

// ------------------------------------------------------------------ textos

constexpr const char* ERROR_CUARENTENA = "Ruta bloqueada por Anticuerpo Inmunológico (archivo corrupto conocido)";
constexpr const char* ERROR_APERTURA = "No se pudo abrir el archivo para precarga RAM: ";
constexpr const char* ERROR_DTS =
    "Flujo DTS encapsulado en WAV detectado. Bloqueado por el discriminador acústico para proteger el DAC.";
constexpr const char* ERROR_APE =
    "Formato Monkey's Audio (APE) no soportado de forma nativa por el decodificador PCM. Bloqueado por seguridad "
    "auditiva.";
constexpr const char* ERROR_FORMATO = "Formato de archivo no soportado para RAM: ";
constexpr const char* ERROR_SIN_PISTA = "No se halló pista de audio";
constexpr const char* ERROR_DECODIFICADOR = "Fallo al instanciar decodificador: ";
constexpr const char* ERROR_BLOQUEO = "Bloqueo Inmunológico de Seguridad: ";
constexpr const char* MOTIVO_RUIDO = "Ruido blanco / Audio corrupto detectado (Discriminador Acústico de Integridad)";

// Texto del sistema para un errno, en español.
std::string texto_errno(int e) {
    switch (e) {
        case ENOENT: return "No existe el archivo o el directorio";
        case EACCES: return "Permiso denegado";
        case EPERM: return "Operación no permitida";
        case EISDIR: return "Es un directorio";
        case ENOTDIR: return "Un componente de la ruta no es un directorio";
        case ENAMETOOLONG: return "Nombre de archivo demasiado largo";
        case ELOOP: return "Demasiados niveles de enlaces simbólicos";
        case EMFILE:
        case ENFILE: return "Demasiados archivos abiertos";
        case ENOMEM: return "No hay memoria suficiente";
        case EIO: return "Error de entrada/salida";
        case ENXIO: return "No existe el dispositivo o la dirección";
        case ETXTBSY: return "Archivo de texto ocupado";
        default: break;
    }
    return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")";
}

std::string_view nombre_de_archivo(std::string_view ruta) {
    while (!ruta.empty() && ruta.back() == '/') ruta.remove_suffix(1);
    auto barra = ruta.find_last_of('/');
    return barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
}

// Extensión (sin punto) tal cual; vacía si no hay.
std::string_view extension_cruda(std::string_view ruta) {
    std::string_view nombre = nombre_de_archivo(ruta);
    auto punto = nombre.find_last_of('.');
    if (punto == std::string_view::npos || punto == 0) return {};
    return nombre.substr(punto + 1);
}

std::uint64_t saturado(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// ------------------------------------------------------------------ escritura

// Añade cuadros convertidos (1 o 2 canales) con el factor de la fuente: un
// canal se escribe dos veces; factor 1 copia tal cual. Publica al final.
bool anexar_cuadros(MuestrasEnRam& m, const float* x, std::size_t cuadros, std::uint32_t canales, float factor) {
    std::size_t i = 0;  // cuadro siguiente
    while (i < cuadros) {
        std::span<float> h = m.hueco();
        if (h.empty()) {
            m.publicar();
            return false;
        }
        const std::size_t caben = std::min(cuadros - i, h.size() / 2);
        float* d = h.data();
        if (canales == 1) {
            const float* s = x + i;
            if (factor == 1.0f) {
                for (std::size_t k = 0; k < caben; ++k) d[2 * k] = d[2 * k + 1] = s[k];
            } else {
                for (std::size_t k = 0; k < caben; ++k) d[2 * k] = d[2 * k + 1] = s[k] * factor;
            }
        } else {
            const float* s = x + 2 * i;
            if (factor == 1.0f) {
                std::memcpy(d, s, caben * 2 * sizeof(float));
            } else {
                for (std::size_t k = 0; k < 2 * caben; ++k) d[k] = s[k] * factor;
            }
        }
        m.avanzar(2 * caben);
        i += caben;
    }
    m.publicar();
    return true;
}

// Lo que el hilo de fondo se lleva.
struct Digestion {
    ff::LectorAudio lector;
    std::shared_ptr<MuestrasEnRam> muestras;
    float factor;
    std::string nombre;
};

void avisar_recorte(const std::string& nombre) {
    comun::aviso("⚠️", "Estómago Pre-Cargador", "Pista recortada: no cabe entera en RAM: " + nombre);
}

// Turnos de decodificación de fondo: como mucho dos a la vez en el proceso;
// entre las que esperan, la más reciente primero (es la que se acaba de
// pedir). Una pista que nadie sostiene ya deja su turno o su espera.
class TurnosDecodificacion {
public:
    // true con turno; false si `abandonada()` se cumplió mientras esperaba.
    template <class F>
    bool tomar(F&& abandonada) {
        std::unique_lock<std::mutex> g(m_);
        const std::uint64_t billete = ++ultimo_billete_;
        esperando_.push_back(billete);
        for (;;) {
            if (abandonada()) {
                quitar(billete);
                cv_.notify_all();
                return false;
            }
            if (activas_ < DECODIFICACIONES_SIMULTANEAS &&
                billete == *std::max_element(esperando_.begin(), esperando_.end())) {
                quitar(billete);
                ++activas_;
                activas_publicadas_.store(activas_, std::memory_order_relaxed);
                return true;
            }
            cv_.wait_for(g, std::chrono::milliseconds(20));
        }
    }
    void soltar() {
        std::lock_guard<std::mutex> g(m_);
        --activas_;
        activas_publicadas_.store(activas_, std::memory_order_relaxed);
        cv_.notify_all();
    }
    std::size_t activas() const { return activas_publicadas_.load(std::memory_order_relaxed); }

private:
    void quitar(std::uint64_t billete) { esperando_.erase(std::find(esperando_.begin(), esperando_.end(), billete)); }
    std::mutex m_;
    std::condition_variable cv_;
    std::size_t activas_ = 0;
    std::atomic<std::size_t> activas_publicadas_{0};
    std::uint64_t ultimo_billete_ = 0;
    std::vector<std::uint64_t> esperando_;
};

// Nunca se destruye: un hilo de fondo puede terminar mientras el proceso sale.
TurnosDecodificacion& turnos() {
    static TurnosDecodificacion* t = new TurnosDecodificacion();
    return *t;
}

// Nadie más que el hilo de fondo sostiene ya las muestras: la pista se soltó
// y seguir decodificándola sólo gastaría CPU y memoria.
bool abandonada(const Digestion& d) { return d.muestras.use_count() == 1; }

// Decodifica hasta el final del archivo (o el primer fallo que no sea un
// paquete dañado), marca la pista completa y lo anuncia; una pista abandonada
// se deja a medias sin anunciar nada.
void decodificar_resto(Digestion& d) {
    for (;;) {
        if (abandonada(d)) return;
        ff::PasoLectura p = d.lector.siguiente();
        if (p == ff::PasoLectura::PaqueteDanado) continue;
        if (p != ff::PasoLectura::Audio) break;
        if (!anexar_cuadros(*d.muestras, d.lector.muestras(), d.lector.cuadros(), d.lector.canales_salida(),
                            d.factor)) {
            avisar_recorte(d.nombre);  // la pista se queda con lo que cupo
            break;
        }
    }
    d.muestras->marcar_completa();
    comun::progreso("🧠", "Silencio Electromagnético", "Pista 100% en RAM. Disco dormido: " + d.nombre);
}

void hilo_decodificacion_ram(Digestion& d) {
    if (!turnos().tomar([&] { return abandonada(d); })) return;
    decodificar_resto(d);
    turnos().soltar();
}

}  // namespace

std::uint64_t muestras_cabeza(std::uint32_t frecuencia) {
    return std::max<std::uint64_t>(std::uint64_t{4} * frecuencia, 176'400);
}

// ------------------------------------------------------------------ carga

comun::Resultado<PistaEnRam> precargar_en_ram(const std::string& ruta, double offset_segundos,
                                              double duracion_conocida) {
    // Cuarentena, antes de tocar el archivo.
    if (ruta_en_cuarentena(ruta)) return comun::Fallo(ERROR_CUARENTENA);

    // Apertura sólo para leer.
    // Sin bloquear: una tubería con nombre no deja colgado al trabajador. Sólo
    // se aceptan archivos regulares.
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return comun::Fallo(ERROR_APERTURA + texto_errno(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        const bool carpeta = S_ISDIR(st.st_mode);
        ::close(fd);
        if (carpeta) return comun::Fallo(ERROR_APERTURA + texto_errno(EISDIR));
        return comun::Fallo(std::string(ERROR_APERTURA) +
                            (st.st_mode != 0 ? std::string("No es un archivo regular") : texto_errno(e)));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // Firmas de cabecera: DTS y Monkey's Audio.
    unsigned char cabecera[16];
    ssize_t leidos;
    do {
        leidos = ::pread(fd, cabecera, sizeof cabecera, 0);
    } while (leidos < 0 && errno == EINTR);
    if (leidos >= 4) {
        static constexpr unsigned char dts16[4] = {0x7F, 0xFE, 0x80, 0x01};
        static constexpr unsigned char dts14[4] = {0x1F, 0xFF, 0xE8, 0x00};
        if (std::memcmp(cabecera, dts16, 4) == 0 || std::memcmp(cabecera, dts14, 4) == 0) {
            ::close(fd);
            recordar_ruta_bloqueada(ruta);
            return comun::Fallo(ERROR_DTS);
        }
        if (std::memcmp(cabecera, "MAC ", 4) == 0) {
            ::close(fd);
            recordar_ruta_bloqueada(ruta);
            return comun::Fallo(ERROR_APE);
        }
    }
    (void)::lseek(fd, 0, SEEK_SET);

    // Sondeo, con la extensión como pista cuando es texto válido.
    std::string_view ext = extension_cruda(ruta);
    std::string pista_ext = comun::es_utf8_valido(ext) ? ff::extension_de(ruta) : std::string();
    auto contenedor = ff::Contenedor::desde_descriptor(fd, pista_ext);
    if (!contenedor.ok()) {
        recordar_ruta_bloqueada(ruta);
        return comun::Fallo(ERROR_FORMATO + contenedor.error());
    }
    (void)contenedor->leer_info_flujos();

    // Pista predeterminada.
    auto flujo = contenedor->flujo_audio_predeterminado();
    if (!flujo) return comun::Fallo(ERROR_SIN_PISTA);

    // Decodificador.
    auto lector = ff::LectorAudio::crear(std::move(contenedor).valor(), *flujo);
    if (!lector.ok()) return comun::Fallo(ERROR_DECODIFICADOR + lector.error());

    // Parámetros y clase de la fuente.
    const ff::ParametrosAudio& par = lector->parametros();
    PistaEnRam pista;
    pista.ruta = ruta;
    pista.offset_segundos = offset_segundos;
    pista.frecuencia_muestreo = par.frecuencia.value_or(44100);
    pista.canales = par.canales.value_or(2);
    pista.bits_por_muestra = par.bits_por_muestra.value_or(16);
    pista.con_perdida = fuente_con_perdida(par.codec, ext);
    const float factor = pista.con_perdida ? FACTOR_CON_PERDIDA : 1.0f;

    // Duración, muestras esperadas y reserva.
    const std::uint64_t cabeza = muestras_cabeza(pista.frecuencia_muestreo);
    bool duracion_sabida = false;
    if (duracion_conocida > 0.0) {
        pista.duracion_segundos = duracion_conocida;
        duracion_sabida = true;
    } else if (par.cuadros && pista.frecuencia_muestreo > 0) {
        pista.duracion_segundos = double(*par.cuadros) / double(pista.frecuencia_muestreo);
        duracion_sabida = true;
    }
    pista.muestras_totales =
        duracion_sabida ? saturado(2.0 * double(pista.frecuencia_muestreo) * pista.duracion_segundos) : cabeza;
    pista.tamano_mb = static_cast<float>(double(pista.muestras_totales) * 4.0 / 1048576.0);
    const std::uint64_t reserva = std::max(duracion_sabida ? pista.muestras_totales : RESERVA_SIN_DURACION, cabeza);
    auto muestras = std::make_shared<MuestrasEnRam>(reserva);

    // Nombre (antes de la cabeza: el aviso de recorte lo usa).
    std::string_view nombre = nombre_de_archivo(ruta);
    pista.nombre = !nombre.empty() && comun::es_utf8_valido(nombre) ? std::string(nombre) : std::string("Pista");

    // Cabeza.
    bool sin_memoria = false;
    while (muestras->escritas() < cabeza) {
        ff::PasoLectura p = lector->siguiente();
        if (p == ff::PasoLectura::PaqueteDanado) continue;
        if (p != ff::PasoLectura::Audio) break;
        if (!anexar_cuadros(*muestras, lector->muestras(), lector->cuadros(), lector->canales_salida(), factor)) {
            sin_memoria = true;
            break;
        }
    }
    if (sin_memoria) avisar_recorte(pista.nombre);
    const std::uint64_t en_cabeza = muestras->escritas();
    const bool completa = en_cabeza < cabeza || sin_memoria;

    // 11-12. Ruido blanco y sonoridad sobre la cabeza (contigua en el primer trozo
    // cuando cabe en él; si no, se copia).
    std::vector<float> copia;
    std::span<const float> vista;
    if (en_cabeza > 0) {
        if (en_cabeza <= MuestrasEnRam::MUESTRAS_TROZO) {
            vista = {&muestras->en(0), static_cast<std::size_t>(en_cabeza)};
        } else {
            copia.resize(static_cast<std::size_t>(en_cabeza));
            muestras->copiar(0, copia.data(), copia.size());
            vista = copia;
        }
    }
    if (vista.size() >= 1024 && es_ruido_blanco(vista)) {
        recordar_ruta_bloqueada(ruta);
        comun::aviso("🚨", "Blindaje Acústico",
                     "¡PELIGRO DE RUIDO BLANCO / DISCO ROTO EN " + comun::utf8_con_reemplazo(ruta) + "! " +
                         MOTIVO_RUIDO);
        return comun::Fallo(std::string(ERROR_BLOQUEO) + MOTIVO_RUIDO);
    }
    Sonoridad s = ganancia_normalizacion(vista);
    pista.sonoridad_db = s.sonoridad_db;
    pista.ganancia = s.ganancia;

    // Asas compartidas.
    pista.muestras = muestras;
    if (completa) {
        muestras->marcar_completa();
        return pista;
    }

    // El resto, en segundo plano. Si el hilo no se puede crear, el resto se
    // decodifica aquí mismo: la pista nunca se queda a medias para siempre.
    auto digestion = std::make_shared<Digestion>(Digestion{std::move(lector).valor(), muestras, factor, pista.nombre});
    try {
        comun::lanzar_hilo_desacoplado("digestor-flac-bg", [digestion] { hilo_decodificacion_ram(*digestion); });
    } catch (const std::system_error&) {
        decodificar_resto(*digestion);
    }
    // 15.
    return pista;
}

std::size_t decodificaciones_en_curso() { return turnos().activas(); }

double segundos_en_ram(const PistaEnRam* pista) {
    if (!pista) return 0.0;
    if (pista->duracion_segundos > 0.0) return pista->duracion_segundos;
    if (pista->frecuencia_muestreo == 0) return 0.0;
    return (double(pista->muestras_decodificadas()) / 2.0) / double(pista->frecuencia_muestreo);
}
}  // namespace ridazer::motor
