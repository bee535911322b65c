#pragma once
// Trabajos de locución: un texto pasa por un motor de voz, se decodifica a la
// frecuencia de la salida, lleva delante su alerta y llega al reproductor como
// ComandoCola::EmitirLocucion, que lo toca con ducking sobre la música.
//
// Los trabajos esperan en una cola acotada (8 en espera) que atienden dos
// hilos "megafonia-locucion": una petición de la red no puede abrir hilos ni
// procesos sin límite. Con la cola llena el anuncio se rechaza con un aviso.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comun/resultado.h"
#include "locucion/alertas.h"
#include "locucion/configuracion_megafonia.h"
#include "locucion/decodificacion_voz.h"
#include "mensajes/cola_comandos.h"

namespace ridazer::locucion {

enum class MotorLocucion : std::uint8_t {
    NeuralCloud = 0,       // servicio de lectura en la nube; si falla, el local
    Nativo = 1,            // el motor local (el de toda petición del sistema)
    ElevenLabs = 2,        // con clave; si no o si falla, el local
    OpenAi = 3,            // con clave; si no o si falla, el local
    MicrofonoDirecto = 4,  // sin síntesis: el paso del motor falla
};
// 0 a 4; otro código es Nativo.
MotorLocucion motor_de_codigo(std::uint8_t codigo);

struct TrabajoLocucion {
    std::shared_ptr<mensajes::ColaComandos> cola;  // lo único del bus que usa
    std::string texto;
    std::string voz;
    std::filesystem::path carpeta_voces;
    std::string alerta;
    std::optional<std::string> clave_elevenlabs;
    std::optional<std::string> clave_openai;
    std::optional<std::string> token_lectura;
    std::uint32_t frecuencia_salida = 0;
    MotorLocucion motor = MotorLocucion::Nativo;
    // Si está, el hilo que atiende el trabajo arma con ella, al empezar, la
    // carpeta de voces y las credenciales: leer los ajustes espera el cerrojo
    // de la base y crear las carpetas toca el disco, y quien pide no espera.
    std::function<ConfiguracionMegafonia()> configurar;
};

// Los motores que usa un trabajo y la carpeta de las alertas; las pruebas los cambian.
struct MotoresLocucion {
    std::function<comun::Resultado<std::string>(std::string_view texto, std::string_view voz,
                                                const std::filesystem::path& carpeta_voces)>
        local;
    std::function<comun::Resultado<std::string>(std::string_view texto, std::string_view voz,
                                                const std::optional<std::string>& token)>
        neural;
    std::function<comun::Resultado<std::string>(std::string_view texto, std::string_view voz, const std::string& clave)>
        openai;
    std::function<comun::Resultado<std::string>(std::string_view texto, std::string_view voz, const std::string& clave)>
        elevenlabs;
    std::filesystem::path carpeta_alertas = std::filesystem::path(CARPETA_ALERTAS);
};
// Los motores de verdad, con las direcciones del entorno leídas ahora.
MotoresLocucion motores_reales();

// El cuerpo de un trabajo sin la entrega: el sonido terminado (alerta y voz) o
// el texto de error. Imprime las líneas del trabajo.
comun::Resultado<BuferSonido> ejecutar_trabajo(const TrabajoLocucion& trabajo, const MotoresLocucion& motores);

// Un sonido: sello de actividad y EmitirLocucion con su frecuencia. Un error:
// nada.
void entregar_locucion(mensajes::ColaComandos& cola, comun::Resultado<BuferSonido> resultado,
                       std::uint32_t frecuencia);

// La carpeta de voces y las credenciales del trabajo, de la configuración.
void completar_trabajo(TrabajoLocucion& trabajo, const ConfiguracionMegafonia& configuracion);

// Arma la configuración si el trabajo la trae por armar, ejecutar_trabajo y
// después entregar_locucion.
void hilo_locucion(const TrabajoLocucion& trabajo, const MotoresLocucion& motores);

// La cola acotada de trabajos con sus hilos.
class MegafoniaLocuciones {
public:
    struct Opciones {
        std::size_t en_espera_max = 8;
        unsigned trabajadores = 2;
        MotoresLocucion motores;
        // Aviso al bus cuando un anuncio se rechaza por la cola llena.
        std::function<void(std::string_view descripcion)> avisar_rechazo;
    };
    explicit MegafoniaLocuciones(Opciones opciones);
    // Descarta lo que espera y espera a los trabajos en curso.
    ~MegafoniaLocuciones();
    MegafoniaLocuciones(const MegafoniaLocuciones&) = delete;
    MegafoniaLocuciones& operator=(const MegafoniaLocuciones&) = delete;

    // Deja el trabajo en cola y vuelve; false (con su línea y su aviso) si ya
    // esperan `en_espera_max`.
    bool encolar(TrabajoLocucion trabajo);

private:
    void atender();

    Opciones opciones_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<TrabajoLocucion> espera_;
    bool parar_ = false;
    std::vector<std::thread> hilos_;
};

// Arma el trabajo con la configuración (carpeta de voces y credenciales) y lo encola.
bool lanzar_locucion(MegafoniaLocuciones& megafonia, const ConfiguracionMegafonia& configuracion, std::string texto,
                     std::string voz, std::uint8_t motor, std::string alerta, std::uint32_t frecuencia_salida,
                     std::shared_ptr<mensajes::ColaComandos> cola);
// Lo mismo, pero la configuración la arma `configurar` en el hilo de la
// megafonía que atiende el trabajo: quien pide sólo encola.
bool lanzar_locucion(MegafoniaLocuciones& megafonia, std::function<ConfiguracionMegafonia()> configurar,
                     std::string texto, std::string voz, std::uint8_t motor, std::string alerta,
                     std::uint32_t frecuencia_salida, std::shared_ptr<mensajes::ColaComandos> cola);

}  // namespace ridazer::locucion
