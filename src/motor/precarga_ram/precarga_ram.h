#pragma once
// Pistas decodificadas en RAM: el registro `PistaEnRam`, la carga
// `precargar_en_ram` (cabeza de dos segundos en el hilo que llama, el resto en
// "digestor-flac-bg"), los discriminadores acústicos, la cuarentena de rutas
// rechazadas, la sonoridad y las cuatro operaciones de muestras de DIGICOM.
//
// Las muestras viven en trozos de tamaño fijo que sólo se añaden: una muestra
// publicada no se mueve nunca y el lector (el hilo del motor) copia de los
// trozos sin cerrojo ni espera, hasta el recuento publicado.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/resultado.h"

namespace ridazer::lib::ffmpeg {
enum class CodecAudio;
}

namespace ridazer::motor {

// ------------------------------------------------------------------ muestras

// Muestras intercaladas de una pista, en estéreo (izquierda primero), que un
// único escritor añade y cualquier hilo lee.
//
// - Lectura (`decodificadas`, `completa`, `copiar`): sin cerrojo, nunca espera;
//   sólo ve muestras ya publicadas.
// - Escritura (`anexar`, `hueco`/`avanzar`/`publicar`, `marcar_completa`): un
//   solo hilo a la vez (la carga y luego su hilo de fondo).
// - Reescritura en sitio (`reescribir`): entre reescritores se excluyen; no
//   toca lo que se publique después. Debe ejecutarse en el hilo que lee (el
//   motor) o sin lectores, porque el lector no se sincroniza con ella.
class MuestrasEnRam {
public:
    static constexpr unsigned BITS_TROZO = 19;
    static constexpr std::size_t MUESTRAS_TROZO = std::size_t{1} << BITS_TROZO;  // 2 MiB de flotantes
    // Tope de la reserva inicial del índice de trozos: una duración absurda no
    // reserva nada desmesurado; más allá se crece trozo a trozo.
    static constexpr std::uint64_t RESERVA_MAXIMA = std::uint64_t{1} << 30;

    // `limite`: muestras como mucho (par); por defecto, el tope por pista del
    // proceso (`limite_muestras_por_pista`).
    explicit MuestrasEnRam(std::uint64_t reserva_muestras = 0, std::uint64_t limite = 0);
    ~MuestrasEnRam();
    MuestrasEnRam(const MuestrasEnRam&) = delete;
    MuestrasEnRam& operator=(const MuestrasEnRam&) = delete;

    // Muestras publicadas (adquisición): todas se pueden copiar ya.
    std::uint64_t decodificadas() const noexcept { return publicadas_.load(std::memory_order_acquire); }
    bool completa() const noexcept { return completa_.load(std::memory_order_acquire); }
    // Copia hasta `n` muestras desde `desde`, sólo de las publicadas; devuelve
    // cuántas copió (0 si `desde` no está publicada aún). Sin cerrojo.
    std::size_t copiar(std::uint64_t desde, float* destino, std::size_t n) const noexcept;

    // Escritor: añade y publica. false si faltó memoria o se llegó al límite
    // (lo que cupo queda publicado; nada queda a medias).
    bool anexar(const float* datos, std::size_t n);
    // Escritor, sin copia intermedia: hueco escribible en el trozo actual
    // (vacío si faltó memoria), `avanzar` cuenta lo escrito en él y
    // `publicar` lo hace visible a los lectores.
    std::span<float> hueco();
    void avanzar(std::size_t n) noexcept { escritas_ += n; }
    void publicar() noexcept { publicadas_.store(escritas_, std::memory_order_release); }
    std::uint64_t escritas() const noexcept { return escritas_; }
    void marcar_completa() noexcept;
    // Espera a `completa` como mucho `plazo` (pruebas y herramientas; el motor no espera).
    bool esperar_completa(std::chrono::milliseconds plazo) const;

    // Las muestras publicadas al empezar una reescritura, recorridas por tramos contiguos.
    class VistaReescritura {
    public:
        std::uint64_t tamano() const noexcept { return n_; }
        // g(puntero, cuantas, indice_primera) por cada tramo, en orden. Los
        // tramos empiezan en índice par.
        template <class G>
        void recorrer(G&& g) const {
            std::uint64_t i = 0;
            while (i < n_) {
                float* p = m_->trozo(i >> BITS_TROZO);
                const std::size_t desde = static_cast<std::size_t>(i & (MUESTRAS_TROZO - 1));
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(MUESTRAS_TROZO - desde, n_ - i));
                g(p + desde, n, i);
                i += n;
            }
        }

    private:
        friend class MuestrasEnRam;
        VistaReescritura(MuestrasEnRam* m, std::uint64_t n) : m_(m), n_(n) {}
        MuestrasEnRam* m_;
        std::uint64_t n_;
    };
    // Reescritura en sitio: excluye a otros reescritores mientras f(vista) corre;
    // la vista abarca lo publicado al empezar (lo que llegue después no se toca).
    template <class F>
    void reescribir(F&& f) {
        std::lock_guard<std::mutex> g(reescritura_);
        VistaReescritura v(this, decodificadas());
        f(v);
    }
    // Las muestras contiguas desde `desde` hasta `hasta` (o hasta el final de
    // su trozo, lo que llegue antes), ya publicadas: el tramo que un
    // reescritor por partes toca de una vez. Vacío si `desde` no está publicada.
    std::span<float> tramo(std::uint64_t desde, std::uint64_t hasta) noexcept {
        const std::uint64_t fin = std::min(hasta, decodificadas());
        if (desde >= fin) return {};
        const std::size_t dentro = static_cast<std::size_t>(desde & (MUESTRAS_TROZO - 1));
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(MUESTRAS_TROZO - dentro, fin - desde));
        return {trozo(desde >> BITS_TROZO) + dentro, n};
    }
    // ¿Se reescribió en sitio alguna muestra (DIGICOM)? Entonces lo que hay ya
    // no es la decodificación intacta del archivo. Lo marca el reescritor al
    // empezar a escribir; nunca se desmarca (otra carga trae otras muestras).
    bool reescrita() const noexcept { return reescrita_.load(std::memory_order_acquire); }
    void marcar_reescrita() noexcept { reescrita_.store(true, std::memory_order_release); }
    // Acceso directo a una muestra publicada (reescritores y pruebas).
    float& en(std::uint64_t i) noexcept { return trozo(i >> BITS_TROZO)[i & (MUESTRAS_TROZO - 1)]; }
    float en(std::uint64_t i) const noexcept { return trozo(i >> BITS_TROZO)[i & (MUESTRAS_TROZO - 1)]; }

    // Muestras que caben en el índice de trozos reservado al crear.
    std::uint64_t reserva_inicial() const noexcept { return reserva_inicial_; }
    std::uint64_t limite() const noexcept { return limite_; }

private:
    struct Indice {
        std::size_t capacidad = 0;
        std::unique_ptr<std::atomic<float*>[]> trozos;
    };
    float* trozo(std::uint64_t k) const noexcept {
        return indice_.load(std::memory_order_acquire)->trozos[k].load(std::memory_order_relaxed);
    }
    bool preparar_trozo(std::uint64_t k);

    std::atomic<std::uint64_t> publicadas_{0};
    std::atomic<bool> completa_{false};
    std::atomic<bool> reescrita_{false};
    std::atomic<Indice*> indice_{nullptr};
    // Del escritor.
    std::uint64_t escritas_ = 0;
    std::uint64_t trozos_creados_ = 0;
    std::uint64_t reserva_inicial_ = 0;
    std::uint64_t limite_ = 0;
    std::vector<std::unique_ptr<Indice>> indices_;  // todos los índices, el vigente el último
    struct LiberarTrozo {
        void operator()(float* p) const noexcept;
    };
    std::vector<std::unique_ptr<float, LiberarTrozo>> memoria_;  // los trozos
    std::mutex reescritura_;
};

// Tope de muestras de una pista: el 40 % de la memoria física (al menos 2^28
// muestras, 1 GiB). Un archivo más largo se guarda hasta ahí, con aviso, en
// lugar de dejar que el sistema mate al reproductor por falta de memoria.
std::uint64_t limite_muestras_por_pista();

// ------------------------------------------------------------------ la pista

// Una pista decodificada. Copiarla copia el asa de las muestras, no las muestras.
class PistaEnRam {
public:
    std::string ruta;    // el archivo decodificado (sin el sufijo de una pista de hoja CUE)
    std::string nombre;  // parte de nombre de archivo de `ruta`, o "Pista"
    std::shared_ptr<MuestrasEnRam> muestras = std::make_shared<MuestrasEnRam>();
    double duracion_segundos = 0.0;
    double offset_segundos = 0.0;
    std::uint64_t muestras_totales = 0;      // 2 × tasa × duración, o el tamaño de la cabeza
    std::uint32_t frecuencia_muestreo = 44100;
    std::uint32_t canales = 2;                // los de la fuente (en RAM siempre hay dos)
    std::uint32_t bits_por_muestra = 16;
    float tamano_mb = 0.0f;                   // muestras_totales × 4 ÷ 1.048.576
    float sonoridad_db = -15.0f;
    float ganancia = 1.0f;                    // 0,25 … 2,8
    bool con_perdida = false;

    std::uint64_t muestras_decodificadas() const noexcept { return muestras->decodificadas(); }
    bool completa() const noexcept { return muestras->completa(); }
    // Copia sin cerrojo de muestras ya decodificadas (ver MuestrasEnRam::copiar).
    std::size_t copiar_muestras(std::uint64_t desde, float* destino, std::size_t n) const noexcept {
        return muestras->copiar(desde, destino, n);
    }
};

// ------------------------------------------------------------------ carga

// Cuadros estéreo de la cabeza decodificada antes de devolver: dos segundos,
// nunca menos que dos segundos a 44.100 Hz.
std::uint64_t muestras_cabeza(std::uint32_t frecuencia);
// Factor de una fuente con pérdida (−1,5 dB).
inline constexpr float FACTOR_CON_PERDIDA = 0.841395f;
// Reserva sin duración conocida.
inline constexpr std::uint64_t RESERVA_SIN_DURACION = 16'777'216;

// Decodifica la cabeza de `ruta` en el hilo que llama y deja el resto a
// "digestor-flac-bg". `offset_segundos` viaja con la pista (no mueve el
// comienzo de la decodificación); `duracion_conocida` > 0 manda sobre la del archivo.
comun::Resultado<PistaEnRam> precargar_en_ram(const std::string& ruta, double offset_segundos,
                                              double duracion_conocida);

// Decodificaciones de fondo ("digestor-flac-bg") que trabajan a la vez, como
// mucho: las demás esperan turno (la más reciente primero), y la de una pista
// que nadie sostiene ya deja de decodificar o de esperar.
inline constexpr std::size_t DECODIFICACIONES_SIMULTANEAS = 2;
// Las que trabajan ahora.
std::size_t decodificaciones_en_curso();

// Duración para el motor: la declarada, o lo decodificado hasta ahora. Nunca espera.
double segundos_en_ram(const PistaEnRam* pista);

// ------------------------------------------------------------------ análisis

struct Sonoridad {
    float sonoridad_db = -15.0f;
    float ganancia = 1.0f;
};
// Sonoridad de la cabeza (tal como se guardó) y ganancia de normalización.
Sonoridad ganancia_normalizacion(std::span<const float> muestras);
// Discriminador Acústico de Integridad sobre el primer canal: ¿es ruido blanco?
bool es_ruido_blanco(std::span<const float> muestras);
// ¿Se trata la fuente como con pérdida? Por el códec y, si no decide, por la extensión.
bool fuente_con_perdida(lib::ffmpeg::CodecAudio codec, std::string_view extension);

// ------------------------------------------------------------------ cuarentena

// FNV-1a de 64 bits de los bytes de la ruta; nunca 0.
std::uint64_t hash_ruta(std::string_view ruta);
bool ruta_en_cuarentena(std::string_view ruta);
void recordar_ruta_bloqueada(std::string_view ruta);

// ------------------------------------------------------------------ DIGICOM

// Cada una reescribe en sitio, de una pasada y bajo el cerrojo de
// reescritura, lo decodificado hasta ese momento; lo que llegue después no se
// toca. El motor no las llama: hace lo mismo por tramos acotados con
// `TrabajoDigicom` (motor/precarga_ram/digicom.h), sin cerrojo, en su hilo.
void aplicar_fundido(PistaEnRam& pista, float entrada_s, float salida_s);
void invertir_fase(PistaEnRam& pista, bool izquierdo, bool derecho);
void normalizar_pista(PistaEnRam& pista);
void quitar_dc_offset(PistaEnRam& pista);
// Por nombre, como las pide el motor: "fade" (1,5 s y 2,0 s), "dc_offset",
// "normalizar", "invertir_fase" (sólo el canal derecho); otro nombre no hace nada.
void aplicar_operacion_digicom(PistaEnRam& pista, std::string_view operacion);

}  // namespace ridazer::motor
