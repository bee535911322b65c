#include "motor/salida_audio_microfono.h"

#include "comun/consola.h"
#include "motor/consola_tiempo_real.h"

namespace ridazer::motor {

EntradaMicrofono crear_entrada_microfono(std::shared_ptr<const std::atomic<std::uint32_t>> tasa_motor) {
    EntradaMicrofono e;
    auto [productor, consumidor] = crear_anillo_lockfree(MUESTRAS_ANILLO_MICROFONO);
    (void)productor;  // nadie escribe en él hasta que se abra un stream
    e.microfono = std::make_shared<ConsumidorAnillo>(std::move(consumidor));
    e.tasa_motor = std::move(tasa_motor);
    return e;
}

comun::Resultado<std::string> abrir_microfono(EntradaMicrofono& entrada, plataforma::CapaDispositivosAudio& capa) {
    // 1-2. Dispositivo y nombre.
    auto dispositivo = capa.entrada_defecto();
    if (!dispositivo) return comun::Fallo("No se encontró ningún micrófono o interfaz de entrada conectada.");
    auto n = capa.nombre(*dispositivo);
    std::string nombre = n ? *n : std::string(NOMBRE_MICROFONO_GENERICO);

    // 3-4. Configuración por defecto.
    auto config = capa.config_entrada_defecto(*dispositivo);
    if (!config) return comun::Fallo("Fallo al consultar config de mic: " + config.error());
    entrada.tasa_microfono = config->tasa;
    entrada.canales_microfono = config->canales;

    // Anillo nuevo: el consumidor al registro, el productor al stream.
    auto [productor, consumidor] = crear_anillo_lockfree(MUESTRAS_ANILLO_MICROFONO);
    entrada.microfono = std::make_shared<ConsumidorAnillo>(std::move(consumidor));

    // Stream de entrada: mono a la frecuencia del motor, y lo que no cabe se pierde.
    const std::uint16_t canales = config->canales;
    const std::uint32_t tasa_origen = config->tasa;
    auto tasa_motor = entrada.tasa_motor;
    plataforma::DatosEntrada datos = [productor = std::move(productor), conversor = ConversorMicrofono(), canales,
                                      tasa_origen, tasa_motor](std::span<const float> capturado) mutable {
        const std::uint32_t destino = tasa_motor ? tasa_motor->load(std::memory_order_relaxed) : tasa_origen;
        conversor.procesar(capturado, canales, tasa_origen, destino,
                           [&](std::span<const float> mono) { callback_entrada_anillo(productor, mono); });
    };
    // El aviso llega en el hilo del stream: por la cola de tiempo real, como
    // los de las salidas.
    arrancar_impresor_consola_rt();
    auto flujo = capa.construir_entrada(*dispositivo, *config, std::move(datos), [](const std::string& e) {
        linea_rt(comun::Flujo::Error, "Aviso en hilo de micrófono: {}", e);
    });
    if (!flujo) return comun::Fallo("Error al abrir stream de micrófono: " + flujo.error());

    // Arranque.
    auto arranque = (*flujo)->arrancar();
    if (!arranque) return comun::Fallo("Fallo al arrancar stream de mic: " + arranque.error());

    // El nuevo sustituye al anterior (que se para al soltarse).
    entrada.stream_microfono = std::move(flujo).valor();
    entrada.microfono_abierto = true;
    return nombre;
}

}  // namespace ridazer::motor
