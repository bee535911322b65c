#pragma once
// Envoltorio fino de RtAudio 5.2: listado de dispositivos y un stream por
// objeto RtAudio, siempre en muestras float de 32 bits intercaladas.
//
// Los dispositivos se eligen por nombre: los índices de RtAudio son posiciones
// de una lista que cambia cuando aparecen o desaparecen dispositivos, así que
// sólo viven dentro de una misma consulta. Los errores de RtAudio se devuelven
// como textos en español; los avisos de la biblioteca no se imprimen, salvo el
// de un stream cuyo dispositivo rechaza todo búfer (conexión cortada,
// dispositivo desaparecido): se informa como error y el stream se detiene.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comun/resultado.h"

class RtAudio;

namespace ridazer::lib::rtaudio {

// Sistema de sonido por el que habla RtAudio.
enum class ApiSonido { Pulse, Alsa };

// Formatos nativos que RtAudio anuncia (máscara de bits propia, independiente de RtAudio.h).
enum FormatoNativo : std::uint32_t {
    FORMATO_S8 = 0x1,
    FORMATO_S16 = 0x2,
    FORMATO_S24 = 0x4,
    FORMATO_S32 = 0x8,
    FORMATO_F32 = 0x10,
    FORMATO_F64 = 0x20,
};

struct DispositivoRt {
    std::string nombre;
    unsigned canales_salida = 0;
    unsigned canales_entrada = 0;
    bool defecto_salida = false;
    bool defecto_entrada = false;
    std::vector<unsigned> tasas;     // en el orden que da RtAudio
    unsigned tasa_preferida = 0;     // 0 si no la conoce
    std::uint32_t formatos = 0;      // máscara de FormatoNativo
};

// Lista los dispositivos que la API ve ahora mismo, en su orden. Sin servidor
// de sonido la lista sale vacía.
comun::Resultado<std::vector<DispositivoRt>> listar_dispositivos(ApiSonido api);

// Llamadas del hilo del stream: búfer intercalado de frames × canales muestras.
using DatosSalidaRt = std::function<void(float* salida, unsigned frames)>;
using DatosEntradaRt = std::function<void(const float* entrada, unsigned frames)>;
// Errores que el stream informa mientras corre (texto de RtAudio).
using ErrorRt = std::function<void(const std::string& texto)>;

struct PeticionFlujoRt {
    ApiSonido api = ApiSonido::Pulse;
    std::string dispositivo;        // nombre exacto
    bool salida = true;             // salida o entrada
    unsigned canales = 2;
    unsigned tasa = 48000;
    unsigned frames_buffer = 512;   // sugerencia; RtAudio puede cambiarla
    std::string nombre_flujo = "Ridazer";
};

// Un stream abierto sobre su propio objeto RtAudio. Destruirlo lo para y
// termina su hilo.
class FlujoRt {
public:
    static comun::Resultado<std::unique_ptr<FlujoRt>> abrir(const PeticionFlujoRt& peticion,
                                                           DatosSalidaRt datos_salida,
                                                           DatosEntradaRt datos_entrada, ErrorRt error);
    ~FlujoRt();
    FlujoRt(const FlujoRt&) = delete;
    FlujoRt& operator=(const FlujoRt&) = delete;

    // Arranca (o reanuda) el stream.
    comun::ResultadoVacio arrancar();
    // Para el stream: al volver, la función de datos ya no corre ni volverá a
    // correr hasta el próximo arrancar, y en una salida todo lo que entregó
    // antes ya sonó (o el dispositivo lo descartó si el stream había fallado).
    void parar();

    unsigned tasa() const { return tasa_; }
    unsigned canales() const { return canales_; }
    unsigned frames_buffer() const { return frames_buffer_; }
    bool salida() const { return salida_; }

    // Uso interno de los trampolines de RtAudio.
    int llamada_datos(void* salida, void* entrada, unsigned frames);
    void informar_error(const std::string& texto);
    // El dispositivo rechazó el búfer de este ciclo (aviso de RtAudio en el
    // hilo del stream). Tras CICLOS_RECHAZADOS_MAX ciclos seguidos el stream se
    // da por muerto: se informa el error una vez y el hilo deja de girar.
    void ciclo_rechazado(const std::string& texto);
    static constexpr int CICLOS_RECHAZADOS_MAX = 32;

private:
    FlujoRt() = default;
    void salir_de_llamada();

    std::unique_ptr<RtAudio> audio_;
    DatosSalidaRt datos_salida_;
    DatosEntradaRt datos_entrada_;
    ErrorRt error_;
    unsigned tasa_ = 0;
    unsigned canales_ = 0;
    unsigned frames_buffer_ = 0;
    bool salida_ = true;
    // Compuerta: mientras está cerrada la función de datos no se llama y la
    // salida entrega silencio. `en_llamada` cuenta llamadas en curso y
    // `llamadas_cerradas` las que encontraron la compuerta cerrada.
    std::atomic<bool> abierta_{false};
    std::atomic<int> en_llamada_{0};
    std::atomic<std::uint64_t> llamadas_cerradas_{0};
    // Racha de ciclos rechazados (sólo el hilo del stream los toca) y el
    // stream muerto, que ya no vuelve a arrancar.
    int ciclos_rechazados_ = 0;
    bool aviso_en_ciclo_ = false;
    std::atomic<bool> muerto_{false};
};

}  // namespace ridazer::lib::rtaudio
