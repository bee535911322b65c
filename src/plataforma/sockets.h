#pragma once
// Sockets TCP de IPv4 con dueño único (RAII): escuchar, aceptar, conectar,
// enviar y recibir con plazos. Los errores vuelven como texto en español.
// Todos los envíos usan MSG_NOSIGNAL: un cliente que cierra a mitad de la
// respuesta nunca tumba el proceso con SIGPIPE.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "comun/descriptor_archivo.h"
#include "comun/resultado.h"

namespace ridazer::plataforma {

class SocketTcp {
public:
    SocketTcp() = default;
    explicit SocketTcp(int fd) : descriptor_(fd) {}

    bool valido() const { return descriptor_.abierto(); }
    int fd() const { return descriptor_.fd(); }
    int soltar() { return descriptor_.soltar(); }
    void cerrar();

    // Opciones de una conexión; cada fallo se ignora.
    void sin_retardo();                                    // TCP_NODELAY
    void plazo_recepcion(std::chrono::milliseconds plazo);  // SO_RCVTIMEO
    void plazo_envio(std::chrono::milliseconds plazo);      // SO_SNDTIMEO

    // Ritmo mínimo de lo que se envía desde ahora (una respuesta entera): pasada
    // la gracia, contada desde el primer envío, lo que el otro extremo ya
    // recibió no baja de media de `bytes_por_segundo`; si baja, el envío que
    // espera falla. Un cliente que lee unos bytes de vez en cuando no retiene al
    // que escribe, y uno lento pero constante recibe una respuesta grande
    // entera. El plazo de cada envío (SO_SNDTIMEO) sigue valiendo como tiempo
    // máximo sin que llegue nada al otro extremo. Sin ritmo: sólo ese plazo.
    struct RitmoMinimo {
        std::chrono::milliseconds gracia{10000};
        std::uint64_t bytes_por_segundo = 4096;
    };
    void fijar_ritmo_minimo(std::optional<RitmoMinimo> ritmo);
    const std::optional<RitmoMinimo>& ritmo_minimo() const { return ritmo_; }

    // Escribe todo (reintenta los envíos parciales). false ante cualquier error.
    bool enviar_todo(std::string_view datos);
    // Escribe varios trozos seguidos con una sola llamada de envío (sin copiarlos
    // a un búfer común); reintenta lo que quede de un envío parcial.
    bool enviar_partes(std::span<const std::string_view> partes);
    // Recibe hasta `capacidad` bytes: >0 bytes leídos, 0 fin del flujo, -1 error
    // (también el vencimiento del plazo de recepción).
    long recibir(char* destino, std::size_t capacidad);
    // Como `recibir`, pero espera como mucho `plazo` a que lleguen datos.
    long recibir_antes_de(char* destino, std::size_t capacidad, std::chrono::milliseconds plazo);

    // Puerto local (0 si no se puede leer).
    std::uint16_t puerto_local() const;
    // ¿El otro extremo está en la red de bucle local (127.0.0.0/8)? Una conexión
    // aceptada ya lo sabe por la dirección que dio `aceptar`.
    bool par_es_bucle_local() const;
    // Dirección IPv4 del otro extremo en orden de host (0 si no es IPv4 o no se
    // sabe); una conexión aceptada la guarda al aceptar.
    std::uint32_t par_ipv4() const;
    // Dirección del otro extremo como texto ("" si no se puede leer).
    std::string direccion_par() const;

    // Cierra el lado de escritura (el otro extremo ve fin de flujo).
    void cerrar_escritura();
    // Cierra en seco (SO_LINGER a cero): el otro extremo recibe un RST en vez
    // del fin de flujo y no queda en TIME_WAIT. Para una conexión que el otro
    // extremo ya cerró sin pedir nada.
    void cerrar_en_seco();

private:
    friend comun::Resultado<SocketTcp> aceptar(SocketTcp& escucha);
    // Espera a poder escribir mientras se cumplan el ritmo mínimo y el plazo de envío del socket.
    bool esperar_escritura();
    // Cuenta lo enviado con el ritmo puesto (y arranca su reloj en el primer envío).
    void contar_enviados(std::size_t n);
    // Lo enviado que el otro extremo ya recibió (lo que no queda en la cola de salida).
    std::uint64_t entregados() const;
    std::int8_t par_local_ = -1;  // -1: sin saber; 0 o 1: visto al aceptar
    std::uint32_t par_ipv4_ = 0;  // visto al aceptar
    std::optional<RitmoMinimo> ritmo_;
    std::optional<std::chrono::steady_clock::time_point> inicio_ritmo_;  // primer envío con el ritmo puesto
    std::uint64_t enviados_ = 0;  // bytes enviados con el ritmo puesto
    comun::DescriptorArchivo descriptor_;  // dueño único; mover un socket mueve su descriptor
};

// Escucha en "0.0.0.0" (o la dirección dada) y el puerto; 0 pide uno al sistema.
// SO_REUSEADDR activo; el error trae el texto del sistema.
comun::Resultado<SocketTcp> escuchar_tcp(std::string_view direccion, std::uint16_t puerto, int cola = 1024);
// Acepta la siguiente conexión (bloquea, también si el oyente tiene plazo de
// recepción: vencerlo no es un error); el error trae el texto del sistema. La
// conexión hereda del oyente TCP_NODELAY y los plazos de recepción y envío.
comun::Resultado<SocketTcp> aceptar(SocketTcp& escucha);
// Conecta con una dirección IPv4 en texto y un puerto, esperando como mucho `plazo`
// (sin plazo: lo que tarde el sistema).
comun::Resultado<SocketTcp> conectar_tcp(std::string_view direccion, std::uint16_t puerto,
                                         std::optional<std::chrono::milliseconds> plazo = std::nullopt);

// Texto del error del sistema para un errno (en la forma "Address already in use (os error 98)").
std::string texto_error_sistema(int codigo);

}  // namespace ridazer::plataforma
