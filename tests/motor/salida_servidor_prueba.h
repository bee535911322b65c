#pragma once
// Ayudas para las pruebas que oyen lo que sale por el servidor de sonido
// privado de `make test`: sumideros nulos propios de cada prueba (para no
// mezclarse con otras que corran a la vez), una capa que sólo ve esos
// sumideros, y una grabadora del monitor de un sumidero.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/capa_delegada.h"
#include "plataforma/capa_dispositivos_audio.h"

namespace ridazer::pruebas {

// Apunta PulseAudio al servidor privado; false si `make test` no lo arrancó.
inline bool usar_servidor_prueba() {
    const char* servidor = std::getenv("RIDAZER_PRUEBA_PULSE_SERVER");
    if (!servidor || !*servidor) return false;
    setenv("PULSE_SERVER", servidor, 1);
    if (const char* dir = std::getenv("RIDAZER_PRUEBA_PULSE_DIR"); dir && *dir) {
        setenv("XDG_RUNTIME_DIR", dir, 1);
        setenv("PULSE_RUNTIME_PATH", (std::string(dir) + "/pulse").c_str(), 1);
    }
    unsetenv("RIDAZER_API_AUDIO");
    return true;
}

// Como en una máquina sin servidor de sonido.
inline void sin_servidor_de_sonido() {
    setenv("PULSE_SERVER", "unix:/nonexistent-ridazer-pruebas/pulse/native", 1);
    setenv("XDG_RUNTIME_DIR", "/nonexistent-ridazer-pruebas", 1);
    setenv("PULSE_RUNTIME_PATH", "/nonexistent-ridazer-pruebas/pulse", 1);
    unsetenv("RIDAZER_API_AUDIO");
}

// Un servidor de sonido propio de una prueba, con un sumidero nulo float32 a
// 48 kHz llamado `sumidero`, para pruebas que lo paran con streams en marcha
// (el servidor compartido de `make test` no se puede parar). Al crearlo,
// PulseAudio queda apuntado a él.
class ServidorSonidoPropio {
public:
    ServidorSonidoPropio(const std::string& carpeta, const std::string& sumidero_) : sumidero(sumidero_) {
        entorno_ = "XDG_RUNTIME_DIR='" + carpeta + "' PULSE_RUNTIME_PATH='" + carpeta + "/pulse' PULSE_SERVER='" +
                   direccion(carpeta) + "' ";
        const std::string orden =
            entorno_ + "pulseaudio --daemonize=yes --system=false --exit-idle-time=-1 -n --disable-shm=yes "
                       "--use-pid-file=yes --log-target=file:'" + carpeta + "/pulse.log' "
                       "--load='module-native-protocol-unix auth-anonymous=1 socket=" + carpeta + "/pulse/native' "
                       "--load='module-null-sink sink_name=propio format=float32le rate=48000 channels=2 "
                       "sink_properties=device.description=" + sumidero + "' >/dev/null 2>&1";
        if (std::system(("command -v pulseaudio >/dev/null && mkdir -p '" + carpeta + "/pulse' && " + orden).c_str()) != 0)
            return;
        for (int i = 0; i < 100 && !ok_; ++i) {
            ok_ = std::system((entorno_ + "pactl info >/dev/null 2>&1").c_str()) == 0;
            if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ok_) return;
        setenv("PULSE_SERVER", direccion(carpeta).c_str(), 1);
        setenv("XDG_RUNTIME_DIR", carpeta.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (carpeta + "/pulse").c_str(), 1);
        unsetenv("RIDAZER_API_AUDIO");
    }
    ~ServidorSonidoPropio() { parar(); }
    ServidorSonidoPropio(const ServidorSonidoPropio&) = delete;
    ServidorSonidoPropio& operator=(const ServidorSonidoPropio&) = delete;

    bool ok() const { return ok_; }
    // El servidor termina: las conexiones de sus clientes quedan cortadas.
    void parar() {
        if (!entorno_.empty()) std::system((entorno_ + "pulseaudio --kill >/dev/null 2>&1").c_str());
        entorno_.clear();
    }

    const std::string sumidero;

private:
    static std::string direccion(const std::string& carpeta) { return "unix:" + carpeta + "/pulse/native"; }
    std::string entorno_;
    bool ok_ = false;
};

// Un sumidero nulo float32 propio, que se descarga al terminar.
class SumideroPrivado {
public:
    SumideroPrivado(const std::string& descripcion_sumidero, unsigned tasa) : descripcion(descripcion_sumidero) {
        const std::string nombre = "ridazer_" + std::to_string(getpid()) + "_" + std::to_string(tasa);
        const std::string orden = "pactl load-module module-null-sink sink_name=" + nombre +
                                  " format=float32le rate=" + std::to_string(tasa) +
                                  " channels=2 norewinds=1 sink_properties=device.description=" + descripcion + " 2>/dev/null";
        // El servidor compartido por todas las pruebas puede rechazar una
        // conexión en un momento de mucha carga: se reintenta.
        for (int intento = 0; intento < 10 && modulo < 0; ++intento) {
            if (intento > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (FILE* p = popen(orden.c_str(), "r")) {
                char linea[64] = {0};
                if (std::fgets(linea, sizeof linea, p)) modulo = std::atoi(linea);
                if (pclose(p) != 0) modulo = -1;
            }
        }
        // Espera a que el sumidero aparezca en los listados.
        for (int i = 0; i < 50 && modulo >= 0; ++i) {
            auto capa = plataforma::crear_capa_rtaudio();
            auto lista = capa->dispositivos_salida();
            if (lista)
                for (const auto& d : *lista)
                    if (d.clave == descripcion) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        modulo = -1;
    }
    ~SumideroPrivado() {
        if (modulo >= 0) std::system(("pactl unload-module " + std::to_string(modulo) + " 2>/dev/null").c_str());
    }
    bool ok() const { return modulo >= 0; }
    std::string monitor() const { return "Monitor of " + descripcion; }

    std::string descripcion;
    int modulo = -1;
};

// Capa real que sólo ve los dispositivos de salida nombrados y toma el
// primero como el de defecto; la entrada por defecto es la del sistema.
class CapaAcotada final : public pruebas::CapaDelegada {
public:
    CapaAcotada(std::shared_ptr<plataforma::CapaDispositivosAudio> real, std::vector<std::string> salidas)
        : CapaDelegada(std::move(real)), salidas_(std::move(salidas)) {}
    std::optional<plataforma::DispositivoAudio> salida_defecto() override {
        return plataforma::DispositivoAudio{salidas_.front()};
    }
    comun::Resultado<std::vector<plataforma::DispositivoAudio>> dispositivos_salida() override {
        auto lista = real_->dispositivos_salida();
        if (!lista) return lista;
        std::vector<plataforma::DispositivoAudio> r;
        for (const auto& d : *lista)
            for (const auto& s : salidas_)
                if (d.clave == s) r.push_back(d);
        return r;
    }

private:
    std::vector<std::string> salidas_;
};

// Graba en memoria (estéreo f32) lo que llega a un monitor.
class Grabadora {
public:
    Grabadora(const std::string& monitor, unsigned tasa, double segundos_max)
        : tasa_(tasa), muestras_(std::size_t(tasa * segundos_max) * 2, 0.0f) {
        auto capa = plataforma::crear_capa_rtaudio();
        auto f = capa->construir_entrada(
            {monitor}, {2, tasa},
            [this](std::span<const float> in) {
                const std::size_t pos = pos_.load(std::memory_order_relaxed);
                const std::size_t n = std::min(in.size(), muestras_.size() - pos);
                std::memcpy(muestras_.data() + pos, in.data(), n * sizeof(float));
                pos_.store(pos + n, std::memory_order_release);
            },
            nullptr);
        if (f) {
            flujo_ = std::move(f).valor();
            if (!flujo_->arrancar()) flujo_.reset();
        } else {
            error = f.error();
        }
    }
    bool ok() const { return flujo_ != nullptr; }
    // Para cuando lo ya sonado ha llegado entero: el servidor entrega lo del
    // monitor con retraso (hasta un bloque del sumidero, 2 s si nadie pide
    // latencia) y al parar se pierde lo que aún no entregó. Quien ya no suena
    // llama a esto: cuando la grabación termina en `silencio` segundos de ceros
    // exactos (lo que da el sumidero nulo sin nadie) todo lo anterior llegó;
    // pasado `plazo`, para igual.
    std::vector<float> parar_tras_silencio(double silencio = 0.25,
                                           std::chrono::milliseconds plazo = std::chrono::milliseconds(15000)) {
        const std::size_t n = 2 * std::size_t(silencio * tasa_);
        const auto limite = std::chrono::steady_clock::now() + plazo;
        while (flujo_ && std::chrono::steady_clock::now() < limite) {
            const std::size_t pos = pos_.load(std::memory_order_acquire);
            if (pos >= muestras_.size()) break;
            if (pos >= n && std::all_of(muestras_.begin() + std::ptrdiff_t(pos - n), muestras_.begin() + std::ptrdiff_t(pos),
                                        [](float x) { return x == 0.0f; }))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return parar();
    }
    std::vector<float> parar() {
        if (flujo_) flujo_->pausar();
        flujo_.reset();
        std::vector<float> r(muestras_.begin(), muestras_.begin() + pos_.load(std::memory_order_acquire));
        return r;
    }
    std::string error;

private:
    unsigned tasa_;
    std::vector<float> muestras_;
    std::atomic<std::size_t> pos_{0};
    std::unique_ptr<plataforma::FlujoAudio> flujo_;
};

// Señal estéreo aleatoria con mantisa completa de 24 bits en [−0,5, 0,5).
inline std::vector<float> senal_aleatoria(std::size_t frames, unsigned semilla = 12345) {
    std::vector<float> v(frames * 2);
    std::mt19937 rng(semilla);
    for (auto& x : v) {
        x = float(std::int32_t(rng() >> 8) - (1 << 23)) / float(1 << 24);
        if (x == 0.0f) x = 1.0f / 1024.0f;
    }
    return v;
}

// Posición (en muestras) donde `ref` aparece entera y exacta dentro de `rec`, o nada.
inline std::optional<std::size_t> buscar_exacta(const std::vector<float>& ref, const std::vector<float>& rec) {
    for (std::size_t i = 0; i + ref.size() <= rec.size(); i += 2) {
        if (rec[i] != ref[0] || rec[i + 1] != ref[1]) continue;
        if (std::equal(ref.begin(), ref.end(), rec.begin() + i)) return i;
    }
    return std::nullopt;
}

// Para el mensaje de un fallo: dónde empieza `ref` en `rec` y cuántas tramas
// seguidas coinciden exactas, y qué hay justo después.
inline std::string diagnostico_exacta(const std::vector<float>& ref, const std::vector<float>& rec) {
    for (std::size_t i = 0; i + 1 < rec.size(); i += 2) {
        if (rec[i] != ref[0] || rec[i + 1] != ref[1]) continue;
        std::size_t k = 0;
        while (2 * k + 1 < ref.size() && i + 2 * k + 1 < rec.size() && rec[i + 2 * k] == ref[2 * k] &&
               rec[i + 2 * k + 1] == ref[2 * k + 1])
            ++k;
        std::string r = "empieza en la trama " + std::to_string(i / 2) + ", " + std::to_string(k) + " de " +
                        std::to_string(ref.size() / 2) + " tramas exactas; después:";
        for (std::size_t j = 0; j < 6 && i + 2 * (k + j) < rec.size(); ++j)
            r += " " + std::to_string(rec[i + 2 * (k + j)]) + "/" +
                 (2 * (k + j) < ref.size() ? std::to_string(ref[2 * (k + j)]) : std::string("-"));
        return r;
    }
    return "la primera trama no aparece en " + std::to_string(rec.size() / 2) + " tramas grabadas";
}

}  // namespace ridazer::pruebas
