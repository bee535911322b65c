#pragma once
// Frontera entre el programa y su capa de ventana. GTK y WebKitGTK viven en un
// módulo compartido aparte (libridazer_ventana.so) que el programa abre sólo
// cuando hay una pantalla: un arranque sin ella no carga ninguna de las dos ni
// las bibliotecas que arrastran. Los dos lados se compilan juntos, del mismo
// árbol, así que comparten los tipos de C++ de ventana_web.h.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "comun/resultado.h"
#include "plataforma/ventana_web.h"

namespace ridazer::plataforma::modulo_ventana {

inline constexpr const char* ARCHIVO_MODULO = "libridazer_ventana.so";
inline constexpr const char* SIMBOLO_MODULO = "ridazer_modulo_ventana";

// Una ventana del módulo: lo que VentanaWeb hace, hecho con GTK y WebKit.
class CapaVentana {
public:
    virtual ~CapaVentana() = default;
    virtual std::uint64_t id() const = 0;
    virtual bool en_memoria() const = 0;
    virtual void evaluar_guion(std::string_view guion) = 0;
    virtual void evaluar_guion_con_resultado(std::string_view guion,
                                             std::function<void(comun::Resultado<std::string>)> al_terminar) = 0;
    virtual void ajustar_vista(std::uint32_t ancho, std::uint32_t alto) = 0;
    virtual void ajustar_ventana(int ancho_minimo, int alto_minimo, int ancho, int alto, bool siempre_encima) = 0;
    virtual bool pagina_cargada() const = 0;
    virtual std::string uri() const = 0;
    virtual void capturar(std::optional<std::filesystem::path> png,
                          std::function<void(comun::Resultado<Instantanea>)> al_terminar) = 0;
    virtual void pedir_cierre() = 0;
    virtual void correr_bucle(ManejadorVentana manejador) = 0;
};

// Las líneas de consola del programa: el módulo escribe por ellas (la consola
// tiene un solo dueño, el programa).
struct ConsolaModulo {
    void (*aviso)(std::string_view emoji, std::string_view etiqueta, std::string_view mensaje);
    void (*linea_error)(std::string_view texto);
};

struct ModuloVentana {
    bool (*iniciar_pantalla)();
    comun::Resultado<std::unique_ptr<CapaVentana>> (*crear)(ConfigVentanaWeb config);
    bool (*atender_eventos_hasta)(const std::function<bool()>& listo, std::chrono::milliseconds plazo);
};

// La única función que el módulo exporta (SIMBOLO_MODULO).
using FuncionModulo = const ModuloVentana* (*)(const ConsolaModulo* consola);

}  // namespace ridazer::plataforma::modulo_ventana
