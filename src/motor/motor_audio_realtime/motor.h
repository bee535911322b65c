#pragma once
// El motor por dentro: el estado del hilo y una pasada del bucle. El cuerpo
// del hilo sólo llama a `pasada` hasta que la bandera de marcha cae; las
// pruebas pueden conducirlo paso a paso sin hilo.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "motor/motor_audio_realtime/cadena_dsp.h"
#include "motor/motor_audio_realtime/decks.h"
#include "motor/motor_audio_realtime/locucion.h"
#include "motor/motor_audio_realtime/motor_audio_realtime.h"
#include "motor/precarga_ram/digicom.h"

namespace ridazer::motor {

// Nivel de llenado objetivo del anillo principal y límites de bloque (muestras).
inline constexpr std::uint64_t LLENADO_OBJETIVO = 24576;
inline constexpr std::uint64_t BLOQUE_MINIMO = 1024;
inline constexpr std::uint64_t BLOQUE_MAXIMO = 4096;
inline constexpr std::size_t MUESTRAS_PREPARACION = 1024;
inline constexpr std::size_t MUESTRAS_HISTORIA = 2048;
inline constexpr auto PERIODO_PUBLICACION = std::chrono::milliseconds(16);
// Muestras que una operación de DIGICOM reescribe como mucho por pasada (1 MiB).
inline constexpr std::uint64_t PRESUPUESTO_DIGICOM = std::uint64_t{1} << 18;

// Tamaño del bloque para un llenado dado: 24.576 − llenado, en 1.024..4.096.
std::uint64_t tamano_bloque(std::uint64_t llenado);

class MotorAudio {
public:
    MotorAudio(ContextoMotor contexto, std::shared_ptr<EstadoMotorAudio> estado);
    ~MotorAudio();
    MotorAudio(const MotorAudio&) = delete;
    MotorAudio& operator=(const MotorAudio&) = delete;

    // Crea los buzones de precarga y arranca el trabajador.
    void arrancar_precarga();

    // Qué hizo una pasada y cómo debe esperar el hilo después.
    enum class Espera { Ceder, Dormir1ms, Reposo };
    struct Pasada {
        bool seguir = true;
        std::size_t muestras = 0;  // renderizadas en esta pasada
        Espera espera = Espera::Reposo;
        bool reintentar_pronto = false;  // en reposo: un deck con pista espera a su decodificador
    };
    // Una pasada del bucle: instalación, mensajes, render, publicación y la
    // decisión de espera (que no ejecuta).
    Pasada pasada();
    // Ejecuta la espera: ceder, 1 ms, o dormir hasta un aviso de los buzones
    // (o el plazo de la siguiente publicación) cuando no hubo nada que sonar.
    void esperar(const Pasada& p);

    void aplicar(mensajes::ComandoMotor comando);
    void instalar(PistaPrecargada p);
    // Instalación con los datos de la pista ya leídos (las pruebas la usan sin
    // PistaEnRam). `secuencia`: la carga del deck A que contesta (sólo la
    // última pedida quita la marca de carga pendiente; 0 es un salto, que no
    // la quita); sin ella, la instalación cuenta como la última.
    void instalar_con_datos(std::shared_ptr<PistaEnRam> pista, DatosPistaMotor datos, std::uint64_t indice,
                            std::int64_t pista_id, std::uint8_t destino,
                            std::optional<std::uint64_t> secuencia = std::nullopt);
    // Renderiza hasta `muestras` (par) y devuelve cuántas produjo.
    std::size_t renderizar_bloque(std::size_t muestras);
    void publicar();
    // ¿Hay algo que pueda sonar? (decks o locución)
    bool algo_puede_sonar() const;
    std::uint64_t llenado() const;

    const EstadoDecks& decks() const { return decks_; }
    const CadenaDsp& cadena() const { return cadena_; }
    const Locucion& locucion() const { return locucion_; }
    const Ducking& ducking() const { return ducking_; }
    std::uint32_t tasa() const { return tasa_; }
    std::uint8_t modo_resampling() const { return modo_resampling_; }
    bool digicom_en_curso() const { return !digicom_.terminado() || n_digicom_pendientes_ > 0; }
    // Desechos que no cupieron en el canal de vuelta y se destruyeron en el
    // propio hilo del motor (con el trabajador vivo, nunca debería pasar).
    std::uint64_t desechos_en_motor() const { return desechos_en_motor_; }
    bool carga_a_pendiente() const { return carga_a_pendiente_; }

private:
    void reenviar(PeticionPrecarga peticion);
    // Lo que el motor suelta viaja al trabajador, que lo destruye.
    void desechar(Desecho d);
    void soltar_pista(EstadoDeck& deck);
    // Una carga del deck A falló: si era la última pedida, el id publicado y
    // el índice de pista activa vuelven a la pista que sigue en el deck A.
    void carga_deck_a_fallida(std::uint64_t secuencia);
    void volcar_preparacion();
    // Un tramo de la operación de DIGICOM en curso (y la siguiente, si la hay).
    void avanzar_digicom();
    void cancelar_digicom();
    void actualizar_bit_perfect_deck_a();
    // "bit_perfect": la pista del deck A lo es (`bit_perfect_pista_`), DIGICOM
    // no reescribió sus muestras y nada la toca de camino: el deck A se lee a
    // paso 1 sin fader ni filtro, la pre-escucha no entra en la salida
    // principal y la cadena la deja intacta.
    void publicar_bit_perfect();
    // La salida cue se cerró: la pre-escucha para, el anillo cue deja de
    // alimentarse y el enrutado es el de un equipo sin salida cue.
    void cerrar_salida_cue();

    ContextoMotor ctx_;
    std::shared_ptr<EstadoMotorAudio> estado_;
    std::uint32_t tasa_;
    std::shared_ptr<CanalPeticionesPrecarga> peticiones_;  // siempre existe; sin trabajador no se vacía
    bool con_trabajador_ = false;
    std::uint64_t desechos_en_motor_ = 0;
    std::shared_ptr<CanalPistasPrecargadas> respuestas_;

    EstadoDecks decks_;
    CadenaDsp cadena_;
    Locucion locucion_;
    Ducking ducking_;
    std::uint8_t modo_resampling_ = 0;
    // Cargas del deck A pedidas y lo que el deck A tiene instalado.
    std::uint64_t secuencia_deck_a_ = 0;
    // Hay una carga del deck A pedida que aún no llegó ni falló: mientras tanto
    // el fin de la pista anterior no se publica (el id publicado ya es el nuevo).
    bool carga_a_pendiente_ = false;
    // Si la pista del deck A que aún está por llegar arranca al instalarse: una
    // carga o un salto lo piden; una pausa, una parada o el CUE pedidos después
    // la dejan esperando su "play" (un "play" posterior vuelve a pedirlo).
    bool play_a_al_instalar_ = true;
    // Un "play" del deck B pedido mientras su pista aún se carga: la pista llega
    // después (del trabajador) y arranca entonces; "pause"/"stop" lo anulan.
    bool carga_b_pendiente_ = false;
    bool play_b_al_instalar_ = false;
    // La parte de la pista: modo exclusivo, la tasa del deck A igual a la del
    // dispositivo y sin pérdida (se fija al instalar y con el interruptor o la tasa).
    bool bit_perfect_pista_ = true;
    std::int64_t pista_id_instalada_ = 0;
    std::uint64_t indice_instalado_ = 0;

    // Preparación de 1.024 muestras hacia cada anillo e historia sin recortar.
    std::array<float, MUESTRAS_PREPARACION> prep_principal_{};
    std::array<float, MUESTRAS_PREPARACION> prep_cue_{};
    std::size_t n_prep_ = 0;
    bool prep_cue_usada_ = false;
    std::array<float, MUESTRAS_HISTORIA> historia_{};
    std::size_t pos_historia_ = 0;
    std::array<float, MUESTRAS_INSTANTANEA> fuente_instantanea_{};
    bool rendero_en_periodo_ = false;

    std::chrono::steady_clock::time_point ultima_publicacion_;

    // DIGICOM sobre la pista del deck A, por tramos, y las pedidas detrás.
    TrabajoDigicom digicom_;
    std::array<TrabajoDigicom::Operacion, 8> digicom_pendientes_{};
    std::size_t n_digicom_pendientes_ = 0;
};

// El cuerpo del hilo: blindaje, arranque y bucle hasta que la bandera caiga.
void hilo_motor_tiempo_real(ContextoMotor contexto, std::shared_ptr<EstadoMotorAudio> estado);

}  // namespace ridazer::motor
