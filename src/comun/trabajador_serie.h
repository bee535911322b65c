#pragma once
// Un hilo con nombre que hace trabajos de uno en uno, en el orden en que
// llegan. Quien pide no espera: el trabajo queda en la cola. El fallo de un
// trabajo se imprime con la etiqueta dada y el hilo sigue con el siguiente.
// Al cerrarlo, el hilo termina el trabajo en curso, descarta lo pendiente y
// acaba; cerrar espera a que acabe. Con un tope de trabajos en espera, uno
// más desplaza al más viejo de los que esperan (el que está en curso sigue).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ridazer::comun {

class TrabajadorSerie {
public:
    using Trabajo = std::function<void()>;

    // El hilo se lanza con el primer trabajo. `tope_en_espera` 0: sin tope.
    TrabajadorSerie(std::string nombre_hilo, std::string etiqueta, std::size_t tope_en_espera = 0);
    // Cierra (ver cerrar).
    ~TrabajadorSerie();
    TrabajadorSerie(const TrabajadorSerie&) = delete;
    TrabajadorSerie& operator=(const TrabajadorSerie&) = delete;

    // Encola sin esperar. false si está cerrado o el hilo no se pudo lanzar
    // (el trabajo se pierde). Pasado el tope, el más viejo que espera se descarta.
    bool pedir(Trabajo trabajo);
    // Espera a que no quede nada en la cola ni en curso.
    void esperar_vacio();
    // Descarta lo pendiente, espera al trabajo en curso y acaba el hilo. Después
    // nada se acepta. Desde el propio hilo no espera.
    void cerrar();
    // Trabajos terminados (con fallo o sin él) desde el principio.
    std::uint64_t terminados() const;

private:
    void bucle();

    const std::string nombre_;
    const std::string etiqueta_;
    const std::size_t tope_en_espera_;
    mutable std::mutex m_;
    std::condition_variable hay_;
    std::condition_variable vacio_;
    std::deque<Trabajo> cola_;
    bool en_curso_ = false;
    bool cerrado_ = false;
    std::uint64_t terminados_ = 0;
    std::thread hilo_;
};

}  // namespace ridazer::comun
