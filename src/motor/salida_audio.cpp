/*
 * Inventories the output devices of a device layer, picks one, prints the startup banner and opens
 * the main stream and an optional cue stream, both stereo at the chosen device's rate. If the real
 * device fails, the silent fallback layer takes over. Every main stream, including the ones
 * rebuilt by `conmutar_reloj_dac`, is fed by `datos_dac` from the same `consumidor_dac` ring and
 * `toma_visual`. Cue streams are fed by `datos_cue` from `consumidor_cue`. `abrir_salidas_audio`
 * must run first, because it stores the layer and device that the clock switch rebuilds on. It
 * also creates the atomic `CeldasDac` cells that the switch keeps updated.
 */
#include "motor/salida_audio.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "comun/consola.h"
#include "comun/texto_ascii.h"
#include "comun/texto_consola.h"
#include "motor/consola_tiempo_real.h"
#include "motor/topologia_silicio.h"
#include "plataforma/ventana_web.h"

namespace ridazer::motor {

using plataforma::CapaDispositivosAudio;
using plataforma::ConfigFlujo;
using plataforma::DispositivoAudio;
using plataforma::FlujoAudio;

namespace {


// A linear search keeps the order of insertion and drops repeats; a range with tasa_min ==
// tasa_max == 48000 adds 48000 once. The caller sorts afterwards.
void anadir_unica(std::vector<std::uint32_t>& v, std::uint32_t x) {
    if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
}

// La función de datos de la salida principal: el anillo principal, la toma
// visual y el blindaje de su hilo en la primera llamada. La guarda del
// blindaje vive tanto como el estado de la función, es decir, como el stream.
plataforma::DatosSalida datos_dac(const std::shared_ptr<ConsumidorAnillo>& consumidor,
                                  const std::shared_ptr<TomaVisual>& toma, std::uint64_t pcore_dac, std::uint32_t tasa) {
    EstadoCallbackDac estado;
    estado.consumidor = consumidor;
    estado.tasa = tasa;
    estado.toma_visual = toma;
    estado.pcore_dac = pcore_dac;
    // The optional lives on the heap behind a shared_ptr, so every copy of the `blindar` lambda
    // writes the same slot; a second call to `emplace` replaces the earlier guard.
    auto guarda = std::make_shared<std::optional<BlindajeHilo>>();
    estado.blindar = [guarda](std::uint64_t nucleo) { guarda->emplace(blindar_hilo_audio(nucleo, ETIQUETA_HILO_DAC)); };
    // `mutable` lets `callback_dac_anillo` receive the captured state as a modifiable reference
    // that persists from one call of the same stream to the next.
    return [estado = std::move(estado)](std::span<float> salida) mutable { callback_dac_anillo(estado, salida); };
}

plataforma::DatosSalida datos_cue(const std::shared_ptr<ConsumidorAnillo>& consumidor, std::uint32_t tasa) {
    // The consumer's shared_ptr is captured by copy, so the ring consumer stays alive as long as
    // the stream keeps this function.
    return [consumidor, tasa](std::span<float> salida) { callback_salida_secundaria(*consumidor, salida, tasa); };
}

plataforma::ErrorFlujo error_principal() {
    // Error callbacks run on the stream's thread, so they write through the real-time console
    // queue started in `abrir_salidas_audio`.
    return [](const std::string& e) { linea_rt(comun::Flujo::Error, "Aviso en hilo de audio: {}", e); };
}

plataforma::ErrorFlujo error_cue() {
    return [](const std::string& e) { linea_rt(comun::Flujo::Error, "Aviso en hilo Cue PFL secundario: {}", e); };
}

// Construye y arranca un stream; el que no arranca se suelta.
comun::Resultado<std::unique_ptr<FlujoAudio>> construir_y_arrancar(CapaDispositivosAudio& capa,
                                                                   const DispositivoAudio& d, ConfigFlujo config,
                                                                   plataforma::DatosSalida datos,
                                                                   plataforma::ErrorFlujo error,
                                                                   bool* fallo_al_construir) {
    auto flujo = capa.construir_salida(d, config, std::move(datos), std::move(error));
    if (!flujo) {
        // The flag is set only when construction fails, not when start fails. The caller prints
        // its warning only in that case. The pointer may be null when the caller does not care.
        if (fallo_al_construir) *fallo_al_construir = true;
        return comun::Fallo(flujo.error());
    }
    auto arranque = (*flujo)->arrancar();
    if (!arranque) return comun::Fallo(arranque.error());
    return std::move(flujo).valor();
}

// Relevo de un stream por otro sobre el mismo anillo: el viejo deja de tirar
// del anillo (y lo que ya entregó termina de sonar) antes de que el nuevo
// empiece; si el nuevo no arranca, el viejo sigue donde estaba.
comun::ResultadoVacio relevar(std::unique_ptr<FlujoAudio>& actual, std::unique_ptr<FlujoAudio> nuevo) {
    // The old stream is paused before the new one starts, so the two never pull from the same ring
    // at once.
    if (actual) actual->pausar();
    auto arranque = nuevo->arrancar();
    if (!arranque) {
        // The failed new stream is released before the old one is restarted, which again keeps a
        // single reader on the ring. The result of the restart is not checked.
        nuevo.reset();
        if (actual) (void)actual->arrancar();
        return arranque;
    }
    actual = std::move(nuevo);  // suelta el viejo: se para y termina su hilo
    return {};
}

}  // namespace

// Each call makes fresh atomics, so earlier holders of cells keep their own copies. Both rates
// start at `tasa`, with bit_perfect true and 32 bits.
CeldasDac crear_celdas_dac(std::string nombre, std::uint32_t tasa) {
    CeldasDac c;
    c.nombre = std::move(nombre);
    c.bit_perfect = std::make_shared<std::atomic<bool>>(true);
    c.tasa_actual = std::make_shared<std::atomic<std::uint32_t>>(tasa);
    c.tasa_pedida = std::make_shared<std::atomic<std::uint32_t>>(tasa);
    c.bits = std::make_shared<std::atomic<std::uint32_t>>(32);
    c.buffer_frames = BUFFER_FRAMES_NOMINAL;
    c.modo_exclusivo = true;
    return c;
}

bool es_alta_resolucion(std::span<const std::uint32_t> tasas) {
    // Only exact matches count: {44100, 48000, 88200} gives true, and {44100, 48000, 176400} gives
    // false.
    return std::any_of(tasas.begin(), tasas.end(),
                       [](std::uint32_t t) { return t == 96000 || t == 192000 || t == 88200; });
}

bool nombre_de_cue(std::string_view nombre) {
    // The match is a case-insensitive ASCII substring test: "USB Audio CODEC" lowers to "usb audio
    // codec", which contains "usb", so it is true; "Speakers" is false.
    const std::string bajo = comun::minusculas_ascii(nombre);
    for (std::string_view clave : {"headphone", "auricular", "casco", "usb", "dac"})
        if (bajo.find(clave) != std::string::npos) return true;
    return false;
}

std::vector<std::string> banner_salida(const InfoDac& info, std::uint64_t pcore_dac, bool composicion_gpu) {
    std::vector<std::string> l;
    // Each value is padded to a fixed width, so values that fit keep the right border aligned with
    // the 68-wide rules.
    l.push_back("╔" + comun::repetir("═", 68) + "╗");
    l.push_back("║ 🎻 DO ZEVOVAV • VÉRTEBRA BIT-PERFECT AUDIÓFILA DESPIERTA            ║");
    l.push_back("╠" + comun::repetir("═", 68) + "╣");
    l.push_back("║ Dispositivo de Audio : " + comun::rellenar_derecha(info.nombre, 44) + " ║");
    l.push_back("║ Sample Rate Nativo   : " + comun::rellenar_derecha(std::to_string(info.tasa), 6) + " Hz (Soporta 192k: " +
                comun::rellenar_derecha(info.alta_resolucion ? "true" : "false", 5) + ")         ║");
    l.push_back("║ Canales de Salida    : " + comun::rellenar_derecha(std::to_string(info.canales), 44) + " ║");
    l.push_back("║ Acelerador de Video  : " + comun::rellenar_derecha(composicion_gpu ? "WebKitGTK • Composición acelerada por GPU"
                                                                         : "WebKitGTK • Dibujo por software (sin GPU)",
                                                         44) + " ║");
    l.push_back("║ Motor de Shaders     : " + comun::rellenar_derecha("Canvas 2D / WebGL del visor de la página", 44) + " ║");
    l.push_back("║ Anillo de Silicio    : SPSC Lock-Free 64K Muestras (Cero Malloc)   ║");
    l.push_back(fmt::format("║ Blindaje Hilo DAC    : P-Core Lógico #{} (Prioridad +15 & MMCSS)    ║", pcore_dac));
    l.push_back("╚" + comun::repetir("═", 68) + "╝");
    return l;
}

void SalidaAudio::copiar_instantanea_dac(std::span<float> destino) {
    if (!toma_visual) return;
    std::unique_lock<std::mutex> cerrojo(toma_visual->cerrojo, std::try_to_lock);
    if (!cerrojo.owns_lock()) return;
    // If `destino` is longer than the snapshot, its tail beyond n keeps its old contents.
    const std::size_t n = std::min(destino.size(), toma_visual->muestras.size());
    std::memcpy(destino.data(), toma_visual->muestras.data(), n * sizeof(float));
}

comun::Resultado<SalidaAudio> abrir_salidas_audio(std::shared_ptr<ConsumidorAnillo> consumidor_dac,
                                                  std::shared_ptr<ConsumidorAnillo> consumidor_cue,
                                                  std::uint64_t pcore_dac,
                                                  std::shared_ptr<CapaDispositivosAudio> capa,
                                                  std::shared_ptr<CapaDispositivosAudio> respaldo) {
    arrancar_impresor_consola_rt();  // las funciones de datos escriben por la cola de tiempo real
    if (!capa) capa = plataforma::crear_capa_rtaudio(plataforma::api_audio_desde_entorno());
    if (!respaldo) respaldo = plataforma::crear_capa_respaldo();

    // Nombre del dispositivo por defecto.
    std::optional<std::string> nombre_defecto;
    // The default device is recognised later by name only, so any device sharing that name is also
    // marked as default.
    if (auto d = capa->salida_defecto())
        if (auto n = capa->nombre(*d)) nombre_defecto = *n;

    // Datos elegidos de partida.
    std::string elegido_nombre(NOMBRE_DISPOSITIVO_DESCONOCIDO);
    std::vector<std::uint32_t> elegido_tasas{44100};
    std::uint32_t elegido_tasa = 44100;
    std::uint16_t elegido_canales = 2;
    bool elegido_alta = false;
    std::optional<DispositivoAudio> elegido;

    // Inventario de las salidas.
    std::vector<InfoDispositivo> lista;
    if (auto dispositivos = capa->dispositivos_salida()) {
        for (const auto& d : *dispositivos) {
            InfoDispositivo info;
            auto n = capa->nombre(d);
            info.nombre = n ? *n : std::string(NOMBRE_ENDPOINT_GENERICO);
            info.es_defecto = nombre_defecto && *nombre_defecto == info.nombre;
            // Only the two ends of each supported range are recorded. A range of 44100–192000
            // gives {44100, 192000}, and 96000 is not listed, even though it lies inside that
            // range.
            if (auto configs = capa->configuraciones_salida(d)) {
                for (const auto& c : *configs) {
                    anadir_unica(info.tasas, c.tasa_min);
                    anadir_unica(info.tasas, c.tasa_max);
                    std::string formato(plataforma::nombre_formato(c.formato));
                    if (std::find(info.formatos.begin(), info.formatos.end(), formato) == info.formatos.end())
                        info.formatos.push_back(formato);
                    // The channel count starts at 2 and only grows, so a device whose
                    // configurations are all mono still reports 2.
                    info.canales = std::max(info.canales, c.canales);
                }
            }
            std::sort(info.tasas.begin(), info.tasas.end());
            info.alta_resolucion = es_alta_resolucion(info.tasas);
            auto defecto = capa->config_salida_defecto(d);
            // If the default configuration query fails, 44100 is assumed.
            info.tasa_defecto = defecto ? defecto->tasa : 44100;
            // The first device is taken while the name is still the placeholder, and a later
            // default device replaces it. With [A, B(default), C], A is picked, then B, and C is
            // never picked.
            if (info.es_defecto || elegido_nombre == NOMBRE_DISPOSITIVO_DESCONOCIDO) {
                elegido_nombre = info.nombre;
                elegido_tasas = info.tasas;
                elegido_tasa = info.tasa_defecto;
                elegido_canales = info.canales;
                elegido_alta = info.alta_resolucion;
                elegido = d;
            }
            lista.push_back(std::move(info));
        }
    }

    // Sin nada: los datos del dispositivo de respaldo.
    const bool sin_dispositivos = lista.empty();
    // The list is also empty when `dispositivos_salida` itself fails, which leads to the same
    // fallback.
    if (sin_dispositivos) {
        comun::linea_error(
            "Aviso: Sin dispositivo de audio físico detectado al arrancar. Entrando en modo silencioso de respaldo.");
        elegido_nombre = std::string(plataforma::NOMBRE_DISPOSITIVO_RESPALDO);
        elegido_tasas = {44100, 48000, 96000};
        elegido_tasa = plataforma::TASA_RESPALDO;
        elegido_canales = 2;
        elegido_alta = false;
        elegido.reset();
    }

    // Los datos del dispositivo elegido.
    SalidaAudio s;
    // `lista` is moved in, so `info.dispositivos` holds the inventory and is empty in the fallback
    // case.
    s.info = InfoDac{elegido_nombre, elegido_tasas, std::move(lista), elegido_tasa,
                     BUFFER_FRAMES_NOMINAL, elegido_canales, elegido_alta};
    s.consumidor_dac = std::move(consumidor_dac);
    s.consumidor_cue = std::move(consumidor_cue);
    s.pcore_dac = pcore_dac;

    // Toma visual (1.024 ceros) y analizador.
    s.toma_visual = std::make_shared<TomaVisual>();
    s.analizador.tasa = 48000.0f;

    // Banner.
    for (const auto& l : banner_salida(s.info, pcore_dac, plataforma::composicion_acelerada_aqui())) comun::linea_salida(l);

    // Salida principal, en estéreo y a la frecuencia del dispositivo elegido.
    //    Sin dispositivo, o si el stream no se puede abrir, corre el de respaldo.
    const ConfigFlujo config_principal{2, s.info.tasa};
    if (sin_dispositivos) {
        comun::linea_error("Aviso: Sin dispositivo de audio disponible en el arranque");
    } else {
        s.capa_principal = capa;
        s.dispositivo_principal = elegido;
        // The default configuration only gates the attempt; the stream itself uses
        // `config_principal`. A start failure passes silently to the fallback below.
        if (auto defecto = capa->config_salida_defecto(*elegido)) {
            bool fallo_al_construir = false;
            auto flujo = construir_y_arrancar(*capa, *elegido, config_principal,
                                              datos_dac(s.consumidor_dac, s.toma_visual, pcore_dac, config_principal.tasa),
                                              error_principal(), &fallo_al_construir);
            // Even when this fails, `capa_principal` and `dispositivo_principal` stay on the real
            // device, so a later clock switch can rebuild there.
            if (flujo) s.stream_principal = std::move(flujo).valor();
            else if (fallo_al_construir) comun::linea_error("Aviso al abrir salida de audio: " + flujo.error());
        }
    }
    if (!s.stream_principal) {
        auto propio = respaldo->salida_defecto();
        if (propio) {
            // The fallback stream uses the same ring, snapshot and configuration as the real one
            // would have.
            auto flujo = construir_y_arrancar(*respaldo, *propio, config_principal,
                                              datos_dac(s.consumidor_dac, s.toma_visual, pcore_dac, config_principal.tasa),
                                              error_principal(), nullptr);
            if (flujo) s.stream_principal = std::move(flujo).valor();
            // The fallback becomes the recorded layer only when nothing was inventoried.
            if (sin_dispositivos) {
                s.capa_principal = respaldo;
                s.dispositivo_principal = propio;
            }
        }
    }

    // Dispositivo de pre-escucha: el primero cuyo nombre lo pide, si no el
    //    primero distinto del principal.
    std::optional<DispositivoAudio> cue;
    if (!sin_dispositivos) {
        if (auto dispositivos = capa->dispositivos_salida()) {
            std::optional<DispositivoAudio> candidato;
            for (const auto& d : *dispositivos) {
                auto n = capa->nombre(d);
                // The skip is by name, so a second device with the same name as the main one is
                // skipped too.
                if (!n || n->empty() || *n == s.info.nombre) continue;
                if (nombre_de_cue(*n)) {
                    cue = d;
                    break;
                }
                if (!candidato) candidato = d;
            }
            if (!cue) cue = candidato;
        }
    }

    // Stream cue: estéreo, a la frecuencia de la salida principal.
    if (cue && capa->config_salida_defecto(*cue)) {
        auto flujo = construir_y_arrancar(*capa, *cue, config_principal, datos_cue(s.consumidor_cue, config_principal.tasa), error_cue(),
                                          nullptr);
        if (flujo) {
            s.stream_cue = std::move(flujo).valor();
            auto n = capa->nombre(*cue);
            // Without a name, the device key is shown instead.
            s.nombre_cue = n ? *n : cue->clave;
            s.cue_abierta = true;
            s.capa_cue = capa;
            s.dispositivo_cue = cue;
            s.celda_cue_abierta->store(true);
            comun::progreso("🎧", "Multi-DAC Cue PFL", "Salida secundaria dedicada abierta en: " + s.nombre_cue);
        }
    }

    // 11-12. Celdas.
    s.celdas = crear_celdas_dac(s.info.nombre, s.info.tasa);
    return s;
}

bool SalidaAudio::conmutacion_reconstruye(std::uint32_t hz) const {
    // These checks mirror, in the same order, the early returns of `conmutar_reloj_dac`. With
    // tasas {44100, 48000}, a running stream at 44100 gives: 44100 → false, 96000 → false, and
    // 48000 → true if a device was recorded. Without a main stream, even the same rate rebuilds.
    if (stream_principal && celdas.tasa_actual->load() == hz) return false;
    if (std::find(info.tasas.begin(), info.tasas.end(), hz) == info.tasas.end()) return false;
    return capa_principal && dispositivo_principal;
}

bool SalidaAudio::conmutar_reloj_dac(std::uint32_t hz) {
    const std::uint32_t a = celdas.tasa_actual->load();
    // `tasa_actual` is reread after any store. After a successful switch to 96000, bit_perfect
    // equals `modo_exclusivo`; after a failed one it stays at 44100 ≠ 96000, so bit_perfect is
    // false. `tasa_pedida` always records `hz`.
    auto actualizar_celdas = [&] {
        celdas.tasa_pedida->store(hz);
        celdas.bit_perfect->store(celdas.tasa_actual->load() == hz && celdas.modo_exclusivo);
        celdas.bits->store(32);
    };

    // Ya corre a esa frecuencia.
    if (stream_principal && a == hz) {
        actualizar_celdas();
        return true;
    }
    // Frecuencia que el dispositivo no declaró.
    if (std::find(info.tasas.begin(), info.tasas.end(), hz) == info.tasas.end()) {
        comun::linea_salida(fmt::format(
            "ℹ️ [DAC Clock] Frecuencia {} Hz no soportada directamente por el DAC. Manteniendo {} Hz.", hz, a));
        actualizar_celdas();
        return false;
    }
    // 3.
    comun::linea_salida(fmt::format("🔄 [DAC Clock] Conmutando reloj de hardware a {} Hz (Bloqueo Bit-Perfect)...", hz));
    // El dispositivo inventariado.
    if (!capa_principal || !dispositivo_principal) {
        actualizar_celdas();
        return false;
    }
    // El stream nuevo, en estéreo a `hz`, sobre el mismo anillo y la misma toma.
    auto nuevo = capa_principal->construir_salida(*dispositivo_principal, ConfigFlujo{2, hz},
                                                  datos_dac(consumidor_dac, toma_visual, pcore_dac, hz),
                                                  error_principal());
    if (!nuevo) {
        comun::linea_error(fmt::format("⚠️ [DAC Clock] No se pudo conmutar a {} Hz: {}", hz, nuevo.error()));
        actualizar_celdas();
        return false;
    }
    // Relevo sobre el anillo principal.
    if (!relevar(stream_principal, std::move(nuevo).valor())) {
        actualizar_celdas();
        return false;
    }
    // The rate is stored only after the handover has succeeded.
    celdas.tasa_actual->store(hz);
    actualizar_celdas();
    comun::linea_salida(
        fmt::format("🔒 [DAC Clock] Reloj de hardware conmutado con éxito a {} Hz (Bit-Perfect Bloqueado).", hz));

    // La pre-escucha sigue a la principal: su anillo trae la frecuencia del motor.
    if (stream_cue && capa_cue && dispositivo_cue) {
        auto cue = capa_cue->construir_salida(*dispositivo_cue, ConfigFlujo{2, hz}, datos_cue(consumidor_cue, hz),
                                              error_cue());
        // A build failure is wrapped into the same result type, so a single branch handles both
        // build and start failures.
        comun::ResultadoVacio hecho = cue ? relevar(stream_cue, std::move(cue).valor())
                                          : comun::ResultadoVacio(comun::Fallo(cue.error()));
        if (!hecho) {
            // Lo que el motor encole ya va marcado a `hz`: el stream viejo daría
            // silencio para siempre. Se cierra y el motor deja la pre-escucha.
            stream_cue.reset();
            capa_cue.reset();
            dispositivo_cue.reset();
            cue_abierta = false;
            celda_cue_abierta->store(false);
            comun::aviso("⚠️", "Multi-DAC Cue PFL",
                         fmt::format("La salida secundaria no admite {} Hz ({}): pre-escucha detenida y salida cerrada",
                                     hz, hecho.error()));
        }
    }
    return true;
}

}  // namespace ridazer::motor
