/*
 * Turns announcement jobs into sound buffers on a fixed pool of worker threads and pushes each
 * result onto a command queue. lanzar_locucion builds a job and fills in keys and folders either
 * at once or later on the worker through its configurar callback. encolar then places the job in a
 * bounded waiting list guarded by m_ and cv_. Each worker takes jobs in order and runs
 * hilo_locucion and ejecutar_trabajo: paso_motor chooses an engine, falling back to the local one,
 * and the alert sound is put in front of the decoded voice.
 */
#include "locucion/vertebra_locucion.h"

#include "comun/consola.h"
#include "comun/hilos.h"
#include "locucion/motores_voz.h"
#include "mensajes/actividad.h"

namespace ridazer::locucion {

namespace {

using Bytes = comun::Resultado<std::string>;

// El paso del motor según la tabla de motores.
Bytes paso_motor(const TrabajoLocucion& t, const MotoresLocucion& m) {
    // Without a local engine, every fallback ends in this failure.
    const auto local = [&]() -> Bytes {
        if (!m.local) return comun::Fallo("No se pudo sintetizar voz localmente con ninguno de los motores");
        return m.local(t.texto, t.voz, t.carpeta_voces);
    };
    // Un servicio en la nube que falla cede al local; su causa deja una línea.
    const auto nube = [&](const auto& motor, const std::optional<std::string>& clave, std::string_view nombre) -> Bytes {
        // A missing key or engine goes straight to the local voice, without the warning line.
        if (!clave || !motor) return local();
        Bytes r = motor(t.texto, t.voz, *clave);
        if (r) return r;
        comun::aviso("⚠️", "Megafonía", std::string(nombre) + " no respondió; se usa la voz local: " + r.error());
        return local();
    };
    switch (t.motor) {
        case MotorLocucion::Nativo:
            comun::linea_salida("🎙️ [Megafonía] Generando locución vocal con motor nativo de alta inteligibilidad...");
            return local();
        case MotorLocucion::NeuralCloud: {
            // The reading token is passed on even when absent; only a missing engine or a failed
            // call falls back to the local voice.
            Bytes r = m.neural ? m.neural(t.texto, t.voz, t.token_lectura)
                               : Bytes(comun::Fallo("servicio neural no disponible"));
            if (r) return r;
            comun::linea_salida("Aviso: Servicio neural cloud no disponible (" + r.error() +
                                "), usando motor nativo local...");
            return local();
        }
        case MotorLocucion::ElevenLabs: return nube(m.elevenlabs, t.clave_elevenlabs, "El servicio ElevenLabs");
        case MotorLocucion::OpenAi: return nube(m.openai, t.clave_openai, "El servicio OpenAI");
        // Fails outright with no local fallback, so ejecutar_trabajo answers with the alert sound
        // alone.
        case MotorLocucion::MicrofonoDirecto:
            return comun::Fallo("El micrófono directo se procesa por stream en tiempo real");
    }
    // Reached only for a value outside the listed cases.
    return local();
}

}  // namespace

MotorLocucion motor_de_codigo(std::uint8_t codigo) {
    // Codes 0 to 4 are cast directly; any larger code, such as 7, selects Nativo.
    return codigo <= 4 ? static_cast<MotorLocucion>(codigo) : MotorLocucion::Nativo;
}

MotoresLocucion motores_reales() {
    MotoresLocucion m;
    // Addresses are read from the environment once and copied into each lambda, so later changes
    // to those variables never reach these engines.
    const DireccionesVoz d = direcciones_voz_desde_entorno();
    m.local = [](std::string_view texto, std::string_view voz, const std::filesystem::path& carpeta) {
        return sintetizar_local(texto, voz, carpeta);
    };
    m.neural = [d](std::string_view texto, std::string_view voz, const std::optional<std::string>& token) {
        return sintetizar_neural_gratuito(texto, voz, token, d);
    };
    m.openai = [d](std::string_view texto, std::string_view voz, const std::string& clave) {
        return sintetizar_openai(texto, voz, clave, d);
    };
    m.elevenlabs = [d](std::string_view texto, std::string_view voz, const std::string& clave) {
        return sintetizar_elevenlabs(texto, voz, clave, d);
    };
    return m;
}

comun::Resultado<BuferSonido> ejecutar_trabajo(const TrabajoLocucion& t, const MotoresLocucion& m) {
    Bytes bytes = paso_motor(t, m);
    // On a synthesis failure the listener still gets the alert sound alone; the job fails with the
    // synthesis error only when no alert loads.
    if (!bytes) {
        comun::linea_error("Aviso en síntesis: " + bytes.error() + ". Generando señal acústica de alerta.");
        BuferSonido alerta = cargar_alerta(t.alerta, t.frecuencia_salida, m.carpeta_alertas);
        if (alerta.empty()) return comun::Fallo(bytes.error());
        return alerta;
    }
    auto voz = decodificar_voz(*bytes, t.frecuencia_salida);
    // A decode failure gets no alert fallback, unlike a synthesis failure.
    if (!voz) {
        comun::aviso("⚠️", "Megafonía", "No se pudo decodificar la voz sintetizada: " + voz.error());
        return comun::Fallo(voz.error());
    }
    // The alert, possibly empty, comes first, and the voice is appended after it in the same
    // buffer.
    BuferSonido sonido = cargar_alerta(t.alerta, t.frecuencia_salida, m.carpeta_alertas);
    sonido.insert(sonido.end(), voz->begin(), voz->end());
    return sonido;
}

void entregar_locucion(mensajes::ColaComandos& cola, comun::Resultado<BuferSonido> resultado,
                       std::uint32_t frecuencia) {
    // A failed job delivers nothing; activity is marked only for real output, just before the
    // command is pushed.
    if (!resultado) return;
    mensajes::marcar_actividad();
    mensajes::empujar_comando(cola, mensajes::ComandoCola::EmitirLocucion{std::move(resultado).valor(), frecuencia});
}

void completar_trabajo(TrabajoLocucion& t, const ConfiguracionMegafonia& c) {
    t.carpeta_voces = c.carpeta_voces;
    t.clave_elevenlabs = c.clave_elevenlabs;
    t.clave_openai = c.clave_openai;
    t.token_lectura = c.token_lectura;
}

void hilo_locucion(const TrabajoLocucion& t, const MotoresLocucion& m) {
    // The callback runs here on the worker, so configuration is read when the job starts rather
    // than when it was queued. Clearing it on the copy makes the recursive call synthesize instead
    // of configuring again.
    if (t.configurar) {
        TrabajoLocucion armado = t;
        armado.configurar = nullptr;
        completar_trabajo(armado, t.configurar());
        hilo_locucion(armado, m);
        return;
    }
    auto r = ejecutar_trabajo(t, m);
    // Without a queue, the sound is produced and then discarded.
    if (t.cola) entregar_locucion(*t.cola, std::move(r), t.frecuencia_salida);
}

MegafoniaLocuciones::MegafoniaLocuciones(Opciones opciones) : opciones_(std::move(opciones)) {
    // Each thread captures this, so opciones_ must be set before the threads start, which the
    // member initializer ensures.
    for (unsigned i = 0; i < opciones_.trabajadores; ++i)
        hilos_.push_back(comun::lanzar_hilo("megafonia-locucion", [this] { atender(); }));
}

MegafoniaLocuciones::~MegafoniaLocuciones() {
    {
        std::lock_guard<std::mutex> g(m_);
        // Waiting jobs are dropped under the lock; a job already running finishes before join
        // returns.
        parar_ = true;
        espera_.clear();
    }
    cv_.notify_all();
    for (auto& h : hilos_)
        if (h.joinable()) h.join();
}

bool MegafoniaLocuciones::encolar(TrabajoLocucion trabajo) {
    {
        std::lock_guard<std::mutex> g(m_);
        // Refuses once en_espera_max jobs are waiting; jobs already being processed do not count.
        // The warning and the callback run after the lock is released.
        if (espera_.size() < opciones_.en_espera_max) {
            espera_.push_back(std::move(trabajo));
            cv_.notify_one();
            return true;
        }
    }
    const std::string texto = "Cola de locuciones llena (" + std::to_string(opciones_.en_espera_max) +
                              " en espera): se descarta el anuncio.";
    comun::aviso("⚠️", "Megafonía", texto);
    if (opciones_.avisar_rechazo) opciones_.avisar_rechazo(texto);
    return false;
}

void MegafoniaLocuciones::atender() {
    for (;;) {
        TrabajoLocucion t;
        {
            std::unique_lock<std::mutex> g(m_);
            cv_.wait(g, [this] { return parar_ || !espera_.empty(); });
            // parar_ is checked first, so a worker stops even if jobs remain.
            if (parar_) return;
            t = std::move(espera_.front());
            espera_.pop_front();
        }
        // Catching exceptions per job keeps one throwing job from ending the worker thread.
        try {
            hilo_locucion(t, opciones_.motores);
        } catch (const std::exception& e) {
            comun::aviso("⚠️", "Megafonía", std::string("El trabajo de locución falló: ") + e.what());
        }
    }
}

namespace {

TrabajoLocucion trabajo_de(std::string texto, std::string voz, std::uint8_t motor, std::string alerta,
                           std::uint32_t frecuencia_salida, std::shared_ptr<mensajes::ColaComandos> cola) {
    TrabajoLocucion t;
    t.cola = std::move(cola);
    t.texto = std::move(texto);
    t.voz = std::move(voz);
    t.alerta = std::move(alerta);
    t.frecuencia_salida = frecuencia_salida;
    t.motor = motor_de_codigo(motor);
    return t;
}

}  // namespace

bool lanzar_locucion(MegafoniaLocuciones& megafonia, const ConfiguracionMegafonia& c, std::string texto,
                     std::string voz, std::uint8_t motor, std::string alerta, std::uint32_t frecuencia_salida,
                     std::shared_ptr<mensajes::ColaComandos> cola) {
    TrabajoLocucion t = trabajo_de(std::move(texto), std::move(voz), motor, std::move(alerta), frecuencia_salida,
                                   std::move(cola));
    // This overload resolves the configuration now, on the caller's thread.
    completar_trabajo(t, c);
    return megafonia.encolar(std::move(t));
}

bool lanzar_locucion(MegafoniaLocuciones& megafonia, std::function<ConfiguracionMegafonia()> configurar,
                     std::string texto, std::string voz, std::uint8_t motor, std::string alerta,
                     std::uint32_t frecuencia_salida, std::shared_ptr<mensajes::ColaComandos> cola) {
    TrabajoLocucion t = trabajo_de(std::move(texto), std::move(voz), motor, std::move(alerta), frecuencia_salida,
                                   std::move(cola));
    // Keys and folders stay empty until hilo_locucion calls this callback on the worker.
    t.configurar = std::move(configurar);
    return megafonia.encolar(std::move(t));
}

}  // namespace ridazer::locucion
