#include "lib/rtaudio/rtaudio.h"

#include <pthread.h>
#include <rtaudio/RtAudio.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstring>
#include <thread>

namespace ridazer::lib::rtaudio {
namespace {

// El callback de error de RtAudio no lleva puntero de usuario: cada hilo
// recuerda el stream por el que está trabajando (el hilo del stream lo fija en
// cada llamada de datos; el hilo dueño, alrededor de arrancar y parar).
thread_local FlujoRt* t_flujo_actual = nullptr;
// true en el hilo del stream (lo marca la primera llamada de datos).
thread_local bool t_hilo_de_datos = false;

class FlujoEnCurso {
public:
    explicit FlujoEnCurso(FlujoRt* f) : anterior_(t_flujo_actual) { t_flujo_actual = f; }
    ~FlujoEnCurso() { t_flujo_actual = anterior_; }

private:
    FlujoRt* anterior_;
};

RtAudio::Api api_rt(ApiSonido api) {
    return api == ApiSonido::Alsa ? RtAudio::LINUX_ALSA : RtAudio::LINUX_PULSE;
}

std::unique_ptr<RtAudio> nuevo_rtaudio(ApiSonido api) {
    auto audio = std::make_unique<RtAudio>(api_rt(api));
    audio->showWarnings(false);
    return audio;
}

int trampolin_datos(void* salida, void* entrada, unsigned int frames, double, RtAudioStreamStatus, void* usuario) {
    return static_cast<FlujoRt*>(usuario)->llamada_datos(salida, entrada, frames);
}

void trampolin_error(RtAudioError::Type tipo, const std::string& texto) {
    if (!t_flujo_actual) return;
    if (tipo == RtAudioError::DEBUG_WARNING) return;
    // En el hilo del stream un aviso es un búfer que el dispositivo rechazó
    // en este ciclo (escritura o lectura fallida); los demás avisos se callan.
    if (tipo == RtAudioError::WARNING) {
        if (t_hilo_de_datos) t_flujo_actual->ciclo_rechazado(texto);
        return;
    }
    t_flujo_actual->informar_error(texto);
}

// Mientras vive, el hilo que llama corre en tiempo real (si el sistema lo
// permite). Los hilos que RtAudio y el cliente de PulseAudio crean al abrir un
// stream heredan la política de quien los crea: así el hilo que lleva los datos
// de una salida al servidor no se queda atrás en una máquina cargada.
class TiempoRealAlAbrir {
public:
    TiempoRealAlAbrir() {
        politica_ = sched_getscheduler(0);
        if (politica_ < 0 || sched_getparam(0, &param_) != 0) return;
        // Un hilo en tiempo real "sin herencia" (SCHED_RESET_ON_FORK) tampoco la pasaría.
        if (politica_ == SCHED_FIFO) return;
        sched_param p{};
        p.sched_priority = std::min(70, sched_get_priority_max(SCHED_FIFO));
        cambiada_ = sched_setscheduler(0, SCHED_FIFO, &p) == 0;
    }
    ~TiempoRealAlAbrir() {
        if (cambiada_) sched_setscheduler(0, politica_, &param_);
    }

private:
    int politica_ = -1;
    sched_param param_{};
    bool cambiada_ = false;
};

// Mientras vive, el hilo que llama lleva el nombre del stream que abre: el
// hilo que RtAudio crea para él lo hereda (y no el del hilo que lo abrió).
class NombreAlAbrir {
public:
    explicit NombreAlAbrir(bool salida) {
        guardado_ = pthread_getname_np(pthread_self(), anterior_, sizeof anterior_) == 0;
        if (guardado_) pthread_setname_np(pthread_self(), salida ? "ridazer-salida" : "ridazer-entrada");
    }
    ~NombreAlAbrir() {
        if (guardado_) pthread_setname_np(pthread_self(), anterior_);
    }

private:
    char anterior_[16] = {};
    bool guardado_ = false;
};

DispositivoRt convertir(const RtAudio::DeviceInfo& d) {
    DispositivoRt r;
    r.nombre = d.name;
    r.canales_salida = d.outputChannels;
    r.canales_entrada = d.inputChannels;
    r.defecto_salida = d.isDefaultOutput;
    r.defecto_entrada = d.isDefaultInput;
    r.tasas = d.sampleRates;
    r.tasa_preferida = d.preferredSampleRate;
    r.formatos = static_cast<std::uint32_t>(d.nativeFormats);
    return r;
}

}  // namespace

comun::Resultado<std::vector<DispositivoRt>> listar_dispositivos(ApiSonido api) {
    try {
        auto audio = nuevo_rtaudio(api);
        std::vector<DispositivoRt> lista;
        const unsigned n = audio->getDeviceCount();
        for (unsigned i = 0; i < n; ++i) {
            RtAudio::DeviceInfo info = audio->getDeviceInfo(i);
            if (!info.probed) continue;
            lista.push_back(convertir(info));
        }
        return lista;
    } catch (const RtAudioError& e) {
        return comun::Fallo("no se pudo listar los dispositivos de audio: " + e.getMessage());
    } catch (const std::exception& e) {
        return comun::Fallo(std::string("no se pudo listar los dispositivos de audio: ") + e.what());
    }
}

comun::Resultado<std::unique_ptr<FlujoRt>> FlujoRt::abrir(const PeticionFlujoRt& p, DatosSalidaRt datos_salida,
                                                         DatosEntradaRt datos_entrada, ErrorRt error) {
    std::unique_ptr<FlujoRt> f(new FlujoRt());
    f->datos_salida_ = std::move(datos_salida);
    f->datos_entrada_ = std::move(datos_entrada);
    f->error_ = std::move(error);
    f->salida_ = p.salida;
    // Entre buscar el índice y abrir, RtAudio vuelve a listar: si otro
    // dispositivo aparece o desaparece en ese momento el índice deja de valer o
    // apunta a otro. Se comprueba el nombre después de abrir y se reintenta.
    std::string ultimo_error;
    for (int intento = 0; intento < 5; ++intento) {
        if (intento > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        try {
            f->audio_ = nuevo_rtaudio(p.api);
            const unsigned n = f->audio_->getDeviceCount();
            bool encontrado = false;
            unsigned id = 0;
            for (unsigned i = 0; i < n && !encontrado; ++i) {
                RtAudio::DeviceInfo info = f->audio_->getDeviceInfo(i);
                if (!info.probed || info.name != p.dispositivo) continue;
                if ((p.salida ? info.outputChannels : info.inputChannels) == 0) continue;
                id = i;
                encontrado = true;
            }
            if (!encontrado)
                return comun::Fallo("el dispositivo \"" + p.dispositivo + "\" no está disponible");
            RtAudio::StreamParameters params;
            params.deviceId = id;
            params.nChannels = p.canales;
            params.firstChannel = 0;
            RtAudio::StreamOptions opciones;
            opciones.streamName = p.nombre_flujo;
            unsigned frames = p.frames_buffer;
            {
                std::optional<TiempoRealAlAbrir> tiempo_real;
                if (p.salida) tiempo_real.emplace();
                NombreAlAbrir nombre(p.salida);
                f->audio_->openStream(p.salida ? &params : nullptr, p.salida ? nullptr : &params, RTAUDIO_FLOAT32,
                                      p.tasa, &frames, &trampolin_datos, f.get(), &opciones, &trampolin_error);
            }
            if (f->audio_->getDeviceInfo(id).name != p.dispositivo) {
                f->audio_->closeStream();
                ultimo_error = "la lista de dispositivos cambió mientras se abría \"" + p.dispositivo + "\"";
                continue;
            }
            f->tasa_ = f->audio_->getStreamSampleRate();
            if (f->tasa_ == 0) f->tasa_ = p.tasa;
            f->canales_ = p.canales;
            f->frames_buffer_ = frames;
            return f;
        } catch (const RtAudioError& e) {
            ultimo_error = e.getMessage();
            const bool indice_movido =
                e.getType() == RtAudioError::INVALID_PARAMETER || e.getType() == RtAudioError::INVALID_DEVICE;
            if (!indice_movido) return comun::Fallo(ultimo_error);
        } catch (const std::exception& e) {
            return comun::Fallo(e.what());
        }
    }
    return comun::Fallo(ultimo_error);
}

FlujoRt::~FlujoRt() {
    if (!audio_) return;
    abierta_.store(false);
    FlujoEnCurso en_curso(this);
    try {
        if (audio_->isStreamOpen()) audio_->closeStream();
    } catch (...) {
    }
    // closeStream ya unió el hilo del stream.
    audio_.reset();
}

comun::ResultadoVacio FlujoRt::arrancar() {
    FlujoEnCurso en_curso(this);
    if (muerto_.load()) return comun::Fallo("el dispositivo dejó de aceptar el stream");
    abierta_.store(true);
    try {
        if (!audio_->isStreamRunning()) audio_->startStream();
    } catch (const RtAudioError& e) {
        abierta_.store(false);
        return comun::Fallo(e.getMessage());
    }
    return {};
}

void FlujoRt::parar() {
    FlujoEnCurso en_curso(this);
    const std::uint64_t cerradas_antes = llamadas_cerradas_.load();
    abierta_.store(false);
    // Ninguna llamada de datos sigue dentro de la función del usuario. Se
    // espera dormido: el hilo del stream puede estar fijado a un núcleo que
    // otro hilo de tiempo real ocupa, y girar aquí no lo haría acabar antes.
    for (int n = en_llamada_.load(); n > 0; n = en_llamada_.load()) en_llamada_.wait(n);
    if (!audio_->isStreamRunning()) return;
    if (salida_) {
        // Una llamada que ya encontró la compuerta cerrada prueba que el búfer
        // de la anterior llegó al dispositivo; el drenaje de stopStream lo hace
        // sonar entero antes de volver.
        const auto plazo = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (llamadas_cerradas_.load() == cerradas_antes && std::chrono::steady_clock::now() < plazo &&
               audio_->isStreamRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    try {
        if (audio_->isStreamRunning()) audio_->stopStream();
    } catch (const RtAudioError&) {
        // Un stream que ya falló no necesita más: su error se informó al fallar.
    }
}

int FlujoRt::llamada_datos(void* salida, void* entrada, unsigned frames) {
    t_flujo_actual = this;
    t_hilo_de_datos = true;
    // El ciclo anterior entregó su búfer sin aviso: la racha de rechazos se corta.
    if (!aviso_en_ciclo_) ciclos_rechazados_ = 0;
    aviso_en_ciclo_ = false;
    if (muerto_.load(std::memory_order_relaxed)) {
        // RtAudio detiene el stream y su hilo duerme hasta que se cierre.
        if (salida) std::memset(salida, 0, std::size_t(frames) * canales_ * sizeof(float));
        return 2;
    }
    en_llamada_.fetch_add(1);
    if (!abierta_.load()) {
        if (salida) std::memset(salida, 0, std::size_t(frames) * canales_ * sizeof(float));
        llamadas_cerradas_.fetch_add(1);
        salir_de_llamada();
        return 0;
    }
    if (salida_) {
        if (datos_salida_) datos_salida_(static_cast<float*>(salida), frames);
        else std::memset(salida, 0, std::size_t(frames) * canales_ * sizeof(float));
    } else if (datos_entrada_ && entrada) {
        datos_entrada_(static_cast<const float*>(entrada), frames);
    }
    salir_de_llamada();
    return 0;
}

void FlujoRt::salir_de_llamada() {
    // Sólo despierta (una llamada al sistema) si alguien espera en parar().
    if (en_llamada_.fetch_sub(1) == 1) en_llamada_.notify_all();
}

void FlujoRt::informar_error(const std::string& texto) {
    // Lo que falle al detener o cerrar un stream muerto no añade nada.
    if (muerto_.load()) return;
    if (error_) error_(texto);
}

void FlujoRt::ciclo_rechazado(const std::string& texto) {
    aviso_en_ciclo_ = true;
    if (++ciclos_rechazados_ != CICLOS_RECHAZADOS_MAX) return;
    // Una conexión cortada o un dispositivo que desapareció rechazan cada
    // búfer al instante y RtAudio vuelve a pedir otro sin esperar: el hilo
    // del stream giraría en vacío, en tiempo real, para siempre.
    informar_error(texto);
    muerto_.store(true);
}

}  // namespace ridazer::lib::rtaudio
